/*
 * Reads values for one chip from the INI document by section and key. Vendor values go out through
 * a pointer, while the chip match walks the numbered register sections and leaves its result in
 * m_byICType.
 */
#include "config/UserIni.h"

#include <afx/cstring.h>

#include "config/FileUtil.h"

namespace {
constexpr char kVendorSection[] = "Vendor Info M1";
constexpr BYTE kRegisterSections = 16;
}  // namespace

std::string GetRegisterSectionName(BYTE index) {
  CString name;
  // Two uppercase hex digits: index 10 gives "Camera_Register_0A".
  name.Format(L"Camera_%s_%02X", L"Register", index);
  return CStringToString(name);
}

BOOL CUserIni::GetVendorInfo(const std::string& key, int* pValue) const {
  if (!pValue) return FALSE;
  *pValue = GetInt(0, kVendorSection, key);
  return TRUE;
}

BOOL CUserIni::GetConfigSize(int* pValue) const { return GetVendorInfo("ConfigSize", pValue); }

BOOL CUserIni::MatchChipRegisters(BYTE byReg1, BYTE byReg2) {
  // The lowest matching index wins, and gaps in the numbering are skipped. Without a match
  // m_byICType keeps its earlier value.
  for (BYTE i = 0; i < kRegisterSections; ++i) {
    const std::string section = GetRegisterSectionName(i);
    if (FindSection(section) < 0) continue;
    const BYTE reg1 = static_cast<BYTE>(GetInt(0, section, "ICRegister1") & 0xFF);
    const BYTE reg2 = static_cast<BYTE>(GetInt(0, section, "ICRegister2") & 0xFF);
    if (reg1 != byReg1 || reg2 != byReg2) continue;
    m_byICType = static_cast<BYTE>(GetInt(0, section, "ChipInfo") & 0xFF);
    return TRUE;
  }
  return FALSE;
}
