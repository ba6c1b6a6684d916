// The extended library's start and end, opens and close.
#include "device/ZvCamEx.h"

#include <win/sync.h>
#include <win/winsock2.h>

#include <cstring>

#include "device/DeviceSetupText.h"
#include "device/ExtUnitPlain.h"
#include "device/ZvCamApi.h"
#include "device/ZvCamExInternal.h"

namespace {

constexpr DWORD kAttachCamera = 0, kAttachMedia = 1;

// Borrowed from the context of the last extended open.
HANDLE g_hCurrent = nullptr;

bool MagicIs(const ZvCamDeviceContext* ctx, const char* magic) { return std::memcmp(ctx->magic, magic, 4) == 0; }

}  // namespace

BOOL ZvCamEx_Init() {
  // The driver failing shows at the first proxy open; a network camera needs none.
  ZvCam_InitDriver();
  g_hExtUnitFlatLock = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  if (data.wVersion != MAKEWORD(2, 2)) {
    WSACleanup();
    return 0;
  }
  return 1;
}

void ZvCamEx_Uninit() {
  ZvCamEx_CloseNetCam();
  WSACleanup();
  if (g_hExtUnitFlatLock) CloseHandle(g_hExtUnitFlatLock);
  g_hExtUnitFlatLock = nullptr;
  ZvCam_UninitDriver();
}

namespace {

DWORD OpenWithRules(ZvCamDeviceContext* ctx, DEVINST devInst) {
  static constexpr zvcam::ClassRule kRules[] = {
      {L"Image", 0, ZV_EXCLASS_CAMERA, kAttachCamera, &KSCATEGORY_VIDEO_CAMERA},
      {L"Camera", 0, ZV_EXCLASS_CAMERA, kAttachCamera, &KSCATEGORY_VIDEO_CAMERA},
      {L"Media", 0, ZV_EXCLASS_MEDIA, kAttachMedia, &KSCATEGORY_AUDIO},
      {L"USB", 1, ZV_EXCLASS_USB, kAttachMedia, &GUID_DEVINTERFACE_USB_DEVICE},
  };
  return zvcam::OpenInstance(ctx, devInst, kRules);
}

}  // namespace

DWORD ZvCamEx_OpenDeviceInstance(ZvCamDeviceContext* ctx, DEVINST devInst) {
  const DWORD e = OpenWithRules(ctx, devInst);
  if (!e) g_hCurrent = ctx->hInterface;
  return e;
}

DWORD zvcamex::OpenDevice(ZvCamDeviceContext* ctx, DWORD index, DWORD mode) {
  return zvcam::OpenByIndex(ctx, index, ZvCamEx_GetDeviceList, mode, OpenWithRules);
}

DWORD ZvCamEx_OpenDevice(ZvCamDeviceContext* ctx, DWORD index, DWORD mode) {
  const DWORD e = zvcamex::OpenDevice(ctx, index, mode);
  if (!e) g_hCurrent = ctx->hInterface;
  return e;
}

HANDLE ZvCamEx_GetCurrentHandle() { return g_hCurrent; }
void zvcamex::SetCurrentHandle(HANDLE h) { g_hCurrent = h; }

DWORD ZvCamEx_OpenNoProxy(ZvCamDeviceContext* ctx, DEVINST devInst, const char* magic) {
  if (!ctx || !magic || (std::memcmp(magic, ZV_CONTEXT_MAGIC_WOSD, 4) && std::memcmp(magic, ZV_CONTEXT_MAGIC_ADFM, 4)))
    return ERROR_INVALID_PARAMETER;
  const std::wstring id = zvcam::InstanceId(devInst);
  zvcam::DevSet set;
  SP_DEVINFO_DATA d{};
  if (DWORD e = set.GetInstance(id, d)) return e;
  ZvCamDeviceContext local;
  std::memset(&local, 0, sizeof local);
  std::memcpy(local.magic, magic, 4);
  zvcam::ReadIdentity(set.Handle(), &d, id, local);
  local.devInst = devInst;
  local.dwExClassKind = ZV_EXCLASS_CAMERA;
  *ctx = local;
  return 0;
}

void ZvCamEx_CloseDeviceInstance(ZvCamDeviceContext* ctx) {
  if (!ctx) return;
  // The current handle is borrowed: it goes with the context that owns it.
  if (g_hCurrent && ctx->hInterface == g_hCurrent) g_hCurrent = nullptr;
  if (MagicIs(ctx, ZV_CONTEXT_MAGIC_IPCD) && ctx->hNetSocket != INVALID_SOCKET &&
      ctx->hNetSocket == zvcamex::NetConnection() && ctx->dwNetConnection == zvcamex::NetConnectionSerial())
    ZvCamEx_CloseNetCam();
  if (MagicIs(ctx, ZV_CONTEXT_MAGIC_IPCD)) ctx->hNetSocket = INVALID_SOCKET;
  ZvCam_CloseDeviceInstance(ctx);  // also the parsed configuration, with the record
}

BOOL ZvCamEx_VendorRequest6Answers(const ZvCamDeviceContext* ctx) {
  BYTE status = 0;
  return ZvCam_IsOpenContext(ctx) && ZvProxy_GetVendorStatus(ctx->hZvProxyDev, 0, &status) == 0;
}
