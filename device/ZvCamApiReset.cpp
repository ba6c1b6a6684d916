// Resets of the current device, each followed by the reopen of the device
// that comes back at the same place.
#include "device/ZvCamApiInternal.h"

using zvapi::DeviceLock;

namespace {

constexpr DWORD kCmdUpdate = 7, kCmdRom = 9, kCmdRomV2 = 10;

BOOL ResetAndReopen(DWORD* outInst, DWORD mode, DWORD cmd, DWORD flags, DWORD waitMs, bool romReset) {
  std::lock_guard lock(DeviceLock());
  CCamDev* cur = g_pCurCamDev;
  if (!cur) return FALSE;
  ZvCamDeviceContext* ctx = cur->GetContext();
  const bool capsKnown = romReset && (flags & ZV_FLAG_CAPS_KNOWN);
  DWORD xuId = 0, vr6 = 0, vr = 0;
  if (romReset) {
    ctx->dwClassKind = 0;
    if (capsKnown) {
      const ZvCamDeviceInfo* info = cur->GetDeviceInfo(FALSE);
      if (info) {
        xuId = info->dwExtUnitId;
        vr6 = info->bVendorReq6;
        vr = info->bVendorReqSupported;
      }
    }
  }
  const std::shared_ptr<CReconnectEvent> ev = cur->ReconnectEvent();
  const DWORD r = CCamDev::ReopenZvCam(ctx, mode, cmd, xuId, vr6, vr, capsKnown, (flags & ZV_FLAG_FORCE_XU) != 0,
                                       ZV_REOPEN_BUDGET_MS, ev ? ev->Handle() : nullptr, waitMs);
  if (r) {
    zvapi::SetCurrent(nullptr);
    *outInst = ZvCam_SelectDevice(0);
    return FALSE;
  }
  cur->RecreateVendorCmd();
  if (!cur->GetVendorCmd()) return FALSE;
  *outInst = ctx->devInst;
  // A later select returns the device as it is now, not the one that left.
  g_dwSelectedDevInst = ctx->devInst;
  return TRUE;
}

}  // namespace

BOOL ZvCam_ResetToUpdateFWAndReopen(DWORD* outInst, DWORD mode, DWORD flags, DWORD waitMs) {
  return ResetAndReopen(outInst, mode, kCmdUpdate, flags, waitMs, false);
}

BOOL ZvCam_ResetToRomAndReopen(DWORD* outInst, DWORD flags, DWORD waitMs) {
  return ResetAndReopen(outInst, 0, kCmdRom, flags, waitMs, true);
}

BOOL ZvCam_ResetToRomV2AndReopen(DWORD* outInst, DWORD flags, DWORD waitMs) {
  return ResetAndReopen(outInst, 0, kCmdRomV2, flags, waitMs, true);
}
