#include "flows/ZelFun.h"

#include <cassert>

#include "config/Settings.h"
#include "device/ZvCamApi.h"

DWORD GetResetWaitTime() {
  if (!g_pConfigFile) return static_cast<DWORD>(cfg::kWaitTime.def);
  return static_cast<DWORD>(g_pConfigFile->GetInt(cfg::kWaitTime.def, cfg::kSection, cfg::kWaitTime.key));
}

BOOL CZelFun::ReadMem(DWORD dwAddr, DWORD dwLen, BYTE* pBuf) {
  if (!m_dwDevHandle) return 0;
  return ZvCam_ReadMem(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags);
}

BOOL CZelFun::WriteMem(DWORD dwAddr, DWORD dwLenUnused, const BYTE* pBuf) {
  // The assert disappears in builds with NDEBUG; the literal 1 passed below keeps the write to one
  // byte there too.
  assert(dwLenUnused == 1 && "CZelFun::WriteMem writes one byte");
  (void)dwLenUnused;
  if (!m_dwDevHandle) return 0;
  return ZvCam_WriteMem(m_dwDevHandle, dwAddr, 1, pBuf, m_dwLibFlags);
}

BOOL CZelFun::ChangeDataControlSize(WORD wSize) {
  if (!m_dwDevHandle) return 0;
  // The library gets the address of the by-value parameter, so the caller's own variable stays as
  // it was.
  return ZvCam_ChangeDataControlSize(m_dwDevHandle, &wSize);
}

BOOL CZelFun::OTPRead(DWORD dwAddr, DWORD dwLen, BYTE* pBuf) {
  if (!m_dwDevHandle) return 0;
  return ZvCam_OTP_Read(m_dwDevHandle, dwAddr, dwLen, pBuf, nullptr, nullptr);
}

BOOL CZelFun::ResetToUpdateFW(BYTE byArg) {
  if (!m_dwDevHandle) return 0;
  DWORD h = m_dwDevHandle;
  const BOOL r = ZvCam_ResetToUpdateFWAndReopen(&h, byArg, m_dwLibFlags, GetResetWaitTime());
  SetDevHandle(h);
  return r;
}

BOOL CZelFun::ResetToRom() {
  if (!m_dwDevHandle) return 0;
  DWORD h = m_dwDevHandle;
  const BOOL r = ZvCam_ResetToRomAndReopen(&h, m_dwLibFlags, GetResetWaitTime());
  SetDevHandle(h);
  return r;
}

BOOL CZelFun::ResetToRomV2() {
  if (!m_dwDevHandle) return 0;
  DWORD h = m_dwDevHandle;
  const BOOL r = ZvCam_ResetToRomV2AndReopen(&h, m_dwLibFlags, GetResetWaitTime());
  SetDevHandle(h);
  return r;
}

BOOL CZelFun::ReadStatusPage0(StatusPage0& page) {
  // Cleared before the handle test, so a caller that ignores the result, as IsCacheMode does,
  // finds zeros when no device is open.
  page.fill(0);
  if (!m_dwDevHandle) return 0;
  return ZvCam_GetDevStatus(m_dwDevHandle, page.data(), m_dwLibFlags);
}

BOOL CZelFun::ReadStatusPage128(StatusPage128& page) {
  page.fill(0);
  if (!m_dwDevHandle) return 0;
  return ZvCam_GetDevStatusPage(m_dwDevHandle, kStatusPage128, kStatusPage128Size, page.data(), m_dwLibFlags);
}

ChipIdPair CZelFun::ReadChipIdBytes(BYTE byPreset) {
  BYTE id[2] = {byPreset, byPreset};
  // A failed read may have written part of the buffer: keep the preset then.
  if (ReadMem(kRegChipId, 2, id) != 1) return {byPreset, byPreset};
  return {id[0], id[1]};
}

BYTE CZelFun::ReadRegByte(DWORD dwAddr, BYTE byPreset) {
  BYTE b = byPreset;
  // Returns the preset rather than b, which a failed read may have changed.
  if (ReadMem(dwAddr, 1, &b) != 1) return byPreset;
  return b;
}

int CZelFun::IsCacheMode(int& nFlag) {
  nFlag = 0;
  StatusPage0 page;
  ReadStatusPage0(page);
  const ChipIdPair id = ReadChipIdBytes(0);
  if (IsEntryModeChip(id)) {
    // Only the low nibble counts: an entry starting with 0x21 sets the flag, one starting with
    // 0x22 does not.
    nFlag = (ActiveCodeEntry(page)[0] & 0x0F) == 1 ? 1 : 0;
    return 1;
  }
  // The preset 0xFF differs from kBootModeRom, so an unreadable register reports cache mode.
  nFlag = ReadRegByte(kRegBootMode, 0xFF) != kBootModeRom ? 1 : 0;
  return 1;
}

int CZelFun::GetCodeKind(int& nKind) {
  nKind = 0;
  StatusPage0 page;
  const BOOL r = ReadStatusPage0(page);
  // Evaluated even after a failed read; with no device the zeroed page gives kind 0, so the result
  // tells the two cases apart.
  nKind = CodeKindOf(page);
  return r;
}
