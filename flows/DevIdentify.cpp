// What an opened device is: its chip and IC-type entry, the built-in image
// its key names, and that image's version and header flags for Start.
#include <tv/vendor_constants.h>

#include <algorithm>

#include "config/ConfigBlock.h"
#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevIdentifyKey.h"

namespace {

constexpr size_t kHeaderOffset = 0xF000;
constexpr size_t kHeaderLength = 4096;
constexpr BYTE kMarkerMemoryKind = 0xFF;
constexpr BYTE kMarkerTag = 0x5A;
constexpr BYTE kBankCopyOn = 0x5A;
constexpr int kOtpMemoryType = 6;
// m_dwFlags slots.
constexpr size_t kFlagMarker = 0, kFlagBankCopy = 1, kFlagForceUpdate4 = 2, kFlagForceUpdate6 = 3;

// The 4 KB at 0xF000, padded with 0xFF where the image is shorter.
std::vector<BYTE> HeaderBytes(const std::vector<BYTE>& image) {
  std::vector<BYTE> bytes(kHeaderLength, 0xFF);
  if (image.size() > kHeaderOffset) {
    const size_t n = std::min(kHeaderLength, image.size() - kHeaderOffset);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(kHeaderOffset), n, bytes.begin());
  }
  return bytes;
}

bool IsPair89(BYTE a, BYTE b) { return (a == 8 && b == 9) || (a == 9 && b == 8); }

}  // namespace

int CDevFlow::DEV_IdentifyDevice() {
  MP_ReadChipId();
  DEV_MatchICType(m_byChipNibble[0], m_byChipNibble[1]);
  MP_GetDeviceIdentity();
  if (g_nMemoryType.load() == kOtpMemoryType) {
    m_nUsedOTPBytes = MP_GetOTPUsage();
  }

  CString strKey = FirmwareKeyOf(m_strDevText[kDevTextVidPidRev]);
  if (IsBoardVariantKey(strKey)) {
    g_byHLSelect = m_dwDevHandle ? ReadRegByte(kRegBoardSelect, 0) : 0;
    strKey = WithBoardLetter(strKey, g_byHLSelect);
  }
  // An unknown key leaves the id as it was.
  int nId = 0;
  {
    ICTypeTableGuard lock(ICTypeTableLock());
    if (g_pICTypeIni) g_pICTypeIni->GetFwResourceId(strKey, nId);
  }
  if (nId)
    LoadBinaryResource(nId);
  else
    LoadDefaultBin();

  char szVersion[32] = {};
  DWORD dwVersion[6] = {};
  ZvCam_GetCodeVersion(m_vecBuiltinImage.empty() ? nullptr : m_vecBuiltinImage.data(), GetBuiltinImageSize(),
                       szVersion, dwVersion);
  for (size_t i = 0; i < 6; ++i) m_wImageVersion[i] = static_cast<WORD>(dwVersion[i] & 0xFFFF);

  CConfigBlock block;
  block.Load(HeaderBytes(m_vecBuiltinImage));
  const CDescGlobal* pHeader = block.ParseHeader();
  const bool bMarker = pHeader && pHeader->m_byMemoryKind == kMarkerMemoryKind && pHeader->m_byTag == kMarkerTag;
  const BYTE byForce = block.HasForceUpdate() ? block.ForceUpdate() : 0;
  m_dwFlags[kFlagMarker] = bMarker ? 1 : 0;
  m_dwFlags[kFlagBankCopy] = block.HasBankCopy() && block.BankCopy() == kBankCopyOn ? 1 : 0;
  m_dwFlags[kFlagForceUpdate4] = (byForce >> 4) & 1;
  m_dwFlags[kFlagForceUpdate6] = (byForce >> 6) & 1;

  // Each image goes with the block position found in it.
  m_vecBuiltinImage.clear();
  m_optBuiltinBlockOffset.reset();
  m_strPathText = CString(L"Update FW version:") + StringToCString(szVersion);
  m_vecFileImage.clear();
  m_optFileBlockOffset.reset();
  m_strFwPath = m_strPathText;
  return 1;
}

int CDevFlow::DEV_MatchICType(BYTE byNibble1, BYTE byNibble2) {
  BYTE byEntry = 0;
  {
    // Held across the whole search: the UI thread reads the table meanwhile.
    ICTypeTableGuard lock(ICTypeTableLock());
    // The INI list's size in external mode, else the built-in table's.
    const int nCount = (g_pICTypeIni ? g_pICTypeIni : ResetICTypeTable())->GetSearchCount();
    bool bFound = false;
    for (int i = 0; i < nCount && !bFound; ++i) {
      CICTypeIni* pTable = ResetICTypeTable();
      pTable->BuildICIniList();
      bFound = pTable->SelectICIniForChip(byNibble1, byNibble2, i) != FALSE;
    }
    if (!bFound) return 0;
    byEntry = g_pICTypeIni->GetICType();
  }
  // Outside the lock: a corrupt block shows a message box.
  if (m_vecFileImage.empty() || !ParseFirmware(m_vecFileImage.data(), GetFileImageSize())) return 0;
  return m_byFwICType == byEntry || IsPair89(m_byFwICType, byEntry) ? 1 : 0;
}
