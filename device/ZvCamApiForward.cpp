// Forwarding functions: each picks a carrier of the current device and
// passes the call on; 1 exactly when the carrier answered 0.
#include "device/ZvCamApiInternal.h"

#include <vector>

using zvapi::DeviceLock;
using zvapi::ExtUnitChoice;
using zvapi::Forward;
using zvapi::General;

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;
using Cmd = CVendorCmdCommon;

// GetDevStatus takes no length from its caller, so the buffer handed in must hold at least this
// many bytes.
constexpr DWORD kStatusPageBytes = 104;
// 64 KiB, the one size a block erase passes on.
constexpr DWORD kBlockSize = 0x10000;

// The vendor-command choice, whatever the flags.
Cmd* VendorChoice() { return g_pCurCamDev ? g_pCurCamDev->GetVendorCmd() : nullptr; }

}  // namespace

// The unnamed first DWORD is ignored here and in the functions below that have one: the call goes
// to whatever device is current, not to one the caller names. The page is fixed at 0;
// ZvCam_GetDevStatusPage takes page and length from the caller.
BOOL ZvCam_GetDevStatus(DWORD, BYTE* buf, DWORD flags) {
  // The lock comes before the carrier is chosen and lasts until the call returns. Choosing first
  // would leave a pointer that a select or close on another thread could free before it is used.
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.GetDevStatus(0, buf, kStatusPageBytes); });
}

BOOL ZvCam_GetDevStatusPage(DWORD, DWORD page, DWORD len, BYTE* buf, DWORD flags) {
  Lock l(DeviceLock());
  // Does not go through General: the flag takes the current device's extension unit directly, and
  // without it the vendor choice applies. With no current device both branches give null, which
  // Forward turns into 0.
  Cmd* c = (flags & ZV_FLAG_FORCE_XU) ? (g_pCurCamDev ? g_pCurCamDev->GetExtUnit() : nullptr) : VendorChoice();
  return Forward(c, [&](Cmd& x) { return x.GetDevStatus(page, buf, len); });
}

// Only sends the reset. The context and the selected instance are not refreshed here;
// ZvCam_ResetToRomAndReopen is the call that follows the device as it comes back.
BOOL ZvCam_ResetToRom(DWORD, DWORD) {
  Lock l(DeviceLock());
  return Forward(VendorChoice(), [](Cmd& c) { return c.ResetToRom(); });
}

BOOL ZvCam_ReadMem(DWORD, DWORD addr, DWORD len, BYTE* buf, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.ReadMem(addr, len, buf, nullptr, nullptr); });
}

BOOL ZvCam_WriteMem(DWORD, DWORD addr, DWORD len, const BYTE* buf, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.WriteMem(addr, len, buf, nullptr, nullptr); });
}

BOOL ZvCam_NorFlash_Erase(DWORD, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [](Cmd& c) { return c.NorFlash_Erase(); });
}

BOOL ZvCam_NorFlash_Write(DWORD, DWORD addr, DWORD len, const BYTE* buf, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.NorFlash_Write(addr, len, buf, nullptr, nullptr); });
}

BOOL ZvCam_NorFlash_WriteTag(DWORD, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [](Cmd& c) { return c.NorFlash_WriteTag(); });
}

// The lock is held for the whole transfer, so a callback run from it runs under the lock. It may
// call this API again on the same thread because the mutex is recursive, but it must not wait for
// another thread that needs the lock.
BOOL ZvCam_SPI_SF_Read(DWORD, DWORD addr, DWORD len, BYTE* buf, DWORD flags, ZvProgressCb cb, void* user) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.SPI_SF_Read(addr, len, buf, 0, cb, user); });
}

BOOL ZvCam_SPI_SF_Write(DWORD, DWORD addr, DWORD len, const BYTE* buf, DWORD flags, ZvProgressCb cb, void* user) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.SPI_SF_Write(addr, len, buf, cb, user); });
}

BOOL ZvCam_SPI_SF_ReadSr(DWORD, BYTE* out, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.SPI_SF_ReadSr(out); });
}

BOOL ZvCam_SPI_SF_WriteSr(DWORD, DWORD value, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.SPI_SF_WriteSr(value); });
}

// Other threads' device calls wait until the carrier returns, so a long erase blocks them for that
// time.
BOOL ZvCam_SPI_SF_EraseChip(DWORD, DWORD flags, DWORD timeoutMs) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.SPI_SF_EraseChip(timeoutMs); });
}

// Takes no flags, so the vendor choice is fixed. addr is passed on unaligned or not: 0x20000 asks
// for 0x10000 bytes from 0x20000, that is up to 0x2FFFF.
BOOL ZvCam_SPI_SF_EraseBlock(DWORD, DWORD addr, BOOL wait) {
  Lock l(DeviceLock());
  return Forward(VendorChoice(), [&](Cmd& c) { return c.SPI_SF_EraseBlock(addr, kBlockSize, wait); });
}

BOOL ZvCam_SPI_SF_WriteTag(DWORD, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [](Cmd& c) { return c.SPI_SF_WriteTag(); });
}

// Takes a length but no start address, unlike the EEP16 erase below.
BOOL ZvCam_I2C_EEP8_Erase(DWORD, DWORD len, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.I2C_EEP8_Erase(len); });
}

BOOL ZvCam_I2C_EEP8_Read(DWORD, DWORD addr, DWORD len, BYTE* buf, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.I2C_EEP8_Read(addr, len, buf, nullptr, nullptr); });
}

BOOL ZvCam_I2C_EEP8_Write(DWORD, DWORD addr, DWORD len, const BYTE* buf, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [&](Cmd& c) { return c.I2C_EEP8_Write(addr, len, buf, nullptr, nullptr); });
}

BOOL ZvCam_I2C_EEP8_WriteTag(DWORD, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(General(flags), [](Cmd& c) { return c.I2C_EEP8_WriteTag(); });
}

// Not the carrier's erase: blank bytes written from the given address.
BOOL ZvCam_I2C_EEP16_Erase(DWORD, DWORD addr, DWORD len, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(ExtUnitChoice(flags), [&](CExtUnit& c) {
    // Built inside the lambda, so nothing is allocated when there is no carrier, and it outlives
    // the write that reads it. With addr 0x100 and len 0x20, 32 bytes of 0xFF go to 0x100 through
    // 0x11F.
    std::vector<BYTE> blank(len, 0xFF);
    return c.I2C_EEP16_Write(addr, len, blank.data(), nullptr, nullptr);
  });
}

BOOL ZvCam_I2C_EEP16_Read(DWORD, DWORD addr, DWORD len, BYTE* buf, DWORD flags, ZvProgressCb cb, void* user) {
  Lock l(DeviceLock());
  return Forward(ExtUnitChoice(flags), [&](CExtUnit& c) { return c.I2C_EEP16_Read(addr, len, buf, cb, user); });
}

BOOL ZvCam_I2C_EEP16_Write(DWORD, DWORD addr, DWORD len, const BYTE* buf, DWORD flags, ZvProgressCb cb,
                           void* user) {
  Lock l(DeviceLock());
  return Forward(ExtUnitChoice(flags), [&](CExtUnit& c) { return c.I2C_EEP16_Write(addr, len, buf, cb, user); });
}

BOOL ZvCam_I2C_EEP16_WriteTag(DWORD, DWORD flags) {
  Lock l(DeviceLock());
  return Forward(ExtUnitChoice(flags), [](CExtUnit& c) { return c.I2C_EEP16_WriteTag(); });
}

// The OTP functions have no flags parameter, so the extension-unit choice is made with 0.
BOOL ZvCam_OTP_Read(DWORD, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  Lock l(DeviceLock());
  return Forward(ExtUnitChoice(0), [&](CExtUnit& c) { return c.OTP_Read(addr, len, buf, cb, user); });
}

BOOL ZvCam_OTP_Write(DWORD, DWORD addr, WORD failBudget, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  Lock l(DeviceLock());
  // The carrier wants len before failBudget, the reverse of this function's own order. Both are
  // integers that convert silently, so a swap would still compile.
  return Forward(ExtUnitChoice(0), [&](CExtUnit& c) { return c.OTP_Write(addr, len, failBudget, buf, cb, user); });
}

BOOL ZvCam_OTP_ReadProgramFailAdr(DWORD, DWORD len, BYTE* buf) {
  Lock l(DeviceLock());
  return Forward(ExtUnitChoice(0), [&](CExtUnit& c) { return c.OTP_ReadProgramFailAdr(len, buf); });
}

BOOL ZvCam_ChangeDataControlSize(DWORD, WORD* size) {
  Lock l(DeviceLock());
  if (!g_pCurCamDev) return FALSE;
  const ZvCamDeviceInfo* info = g_pCurCamDev->GetDeviceInfo(FALSE);
  // The extension unit is fetched only when the device information reports one; otherwise the
  // result is 0 and size stays untouched.
  CExtUnit* xu = info && info->bExtUnitPresent ? g_pCurCamDev->GetExtUnit() : nullptr;
  // The carrier's answer is returned as it is, not compared with 0 as Forward does.
  return xu ? xu->ChangeDataControlSize(size) : FALSE;
}

// Here the first DWORD is a real argument. Start and status query both use the vendor choice, so
// they reach the same carrier while the device stays current; the lock is free between them, and
// other calls may come in between.
BOOL ZvCam_AsyncCmdStart(DWORD arg) {
  Lock l(DeviceLock());
  return Forward(VendorChoice(), [&](Cmd& c) { return c.AsyncCmdStart(arg); });
}

BOOL ZvCam_AsyncCmdGetStatus(BYTE subCmd, BYTE* buf, BYTE* inOutLen) {
  Lock l(DeviceLock());
  return Forward(VendorChoice(), [&](Cmd& c) { return c.AsyncCmdGetStatus(subCmd, buf, inOutLen); });
}
