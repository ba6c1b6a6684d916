// CUserIni: an INI document that also answers for one chip model: its
// configuration-area values and the register sections that identify it.
#pragma once
#include <win/types.h>

#include <string>

#include "config/IniFile.h"

class CDataInfo {};
class CDumpStr {};

// "Camera_Register_%02X" of the index.
std::string GetRegisterSectionName(BYTE index);

class CUserIni : public CIniFile, public CDataInfo, public CDumpStr {
 public:
  CUserIni() = default;
  ~CUserIni() override = default;

  // The integer of the key in "Vendor Info M1" (0 when absent); FALSE only
  // for a null out argument.
  BOOL GetVendorInfo(const std::string& key, int* pValue) const;
  BOOL GetConfigSize(int* pValue) const;
  // TRUE when a register section carries these two bytes; it then sets the
  // IC type from that section's "ChipInfo".
  BOOL MatchChipRegisters(BYTE byReg1, BYTE byReg2);

  BYTE GetICType() const { return m_byICType; }
  void SetICType(BYTE byICType) { m_byICType = byICType; }

 protected:
  BYTE m_byICType = 0;
};
