// The flat device API: library start and stop, the one current device, its
// selection and its identity.
#include "device/ZvCamApi.h"

#include <win/com.h>
#include <win/sync.h>
#include <win/sysinfo.h>

#include <memory>

#include "device/ZvCamApiInternal.h"
#include "device/proxy_installer.h"

CCamDev* g_pCurCamDev = nullptr;
DWORD g_dwSelectedDevInst = 0;
DWORD g_nLibMode = 0;
HANDLE g_hOperateSync = nullptr;
BOOL g_bVistaOrLater = FALSE;

namespace zvapi {

namespace {
// Guards g_reconnect alone. It is separate from DeviceLock so that a signal gets through while
// another thread holds that lock during a long operation.
std::mutex g_eventMutex;
std::shared_ptr<CReconnectEvent> g_reconnect;  // the current device's, for the UI thread
}  // namespace

// Recursive because locked functions call each other: ZvCam_SelectDevice holds it while
// ZvCam_DevQualify takes it again.
std::recursive_mutex& DeviceLock() {
  static std::recursive_mutex m;
  return m;
}

// Takes ownership of obj and deletes the device it replaces; passing the current one again deletes
// nothing. The event is switched first, so later signals no longer reach the old device. Callers
// here hold DeviceLock.
void SetCurrent(CCamDev* obj) {
  {
    std::lock_guard lock(g_eventMutex);
    g_reconnect = obj ? obj->ReconnectEvent() : nullptr;
  }
  CCamDev* old = g_pCurCamDev;
  g_pCurCamDev = obj;
  if (old != obj) delete old;
}

void SignalCurrent() {
  std::shared_ptr<CReconnectEvent> ev;
  {
    std::lock_guard lock(g_eventMutex);
    // The shared copy keeps the event alive if the device is deleted before Set runs.
    ev = g_reconnect;
  }
  if (ev) ev->Set();
}

CVendorCmdCommon* General(DWORD flags) {
  if (!g_pCurCamDev) return nullptr;
  if (flags & ZV_FLAG_FORCE_XU) return g_pCurCamDev->GetExtUnit();
  return g_pCurCamDev->GetVendorCmd();
}

// Unless the flag forces it, the extension unit is given only in library mode 0 and when the
// device has its information.
CExtUnit* ExtUnitChoice(DWORD flags) {
  if (!g_pCurCamDev) return nullptr;
  if (flags & ZV_FLAG_FORCE_XU) return g_pCurCamDev->GetExtUnit();
  if (g_nLibMode || !g_pCurCamDev->GetDeviceInfo(FALSE)) return nullptr;
  return g_pCurCamDev->GetExtUnit();
}

}  // namespace zvapi

using zvapi::DeviceLock;

BOOL ZvCam_Init(DWORD, DWORD libMode) {
  // Paired with CoUninitialize in ZvCam_Uninit; COM counts these per thread, so both belong on the
  // same one.
  CoInitialize(nullptr);
  g_nLibMode = libMode;
  return ZvCam_InitDriver();
}

BOOL ZvCam_InitDriver() {
  OSVERSIONINFOW v{};
  // GetVersionExW fails unless the size is set first; on failure the flag stays FALSE.
  v.dwOSVersionInfoSize = sizeof v;
  g_bVistaOrLater = GetVersionExW(&v) && v.dwMajorVersion >= 6;
  g_hOperateSync = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
  return ZvProxy_Open() ? TRUE : FALSE;
}

int ZvCam_UninitDriver() {
  if (g_hOperateSync) {
    CloseHandle(g_hOperateSync);
    // Cleared so that a second call does not close the handle again.
    g_hOperateSync = nullptr;
  }
  return ZvProxy_Close();
}

BOOL ZvCam_Uninit() {
  {
    // A device still current would keep its attachment past the driver's close.
    std::lock_guard lock(DeviceLock());
    zvapi::SetCurrent(nullptr);
  }
  ZvCam_UninitDriver();
  CoUninitialize();
  return TRUE;
}

DWORD ZvCam_GetLibMode() { return g_nLibMode; }

DWORD ZvCam_GetDeviceCount() {
  ZvCamDeviceListEntry* list = nullptr;
  DWORD count = 0;
  ZvCam_GetDeviceList(&list, &count);
  ZvCam_FreeDeviceList(list);
  return count & 0xFF;  // the count is reported in 8 bits
}

DWORD ZvCam_SelectDevice(DWORD index) {
  std::lock_guard lock(DeviceLock());
  // A device that is already current wins and index is ignored; close it first to select another.
  if (g_pCurCamDev) return g_dwSelectedDevInst;
  ZvCamDeviceListEntry* list = nullptr;
  DWORD count = 0;
  ZvCam_GetDeviceList(&list, &count);
  if (!list || index >= count) {
    ZvCam_FreeDeviceList(list);
    return 0;
  }
  DWORD result = 0;
  CCamDev* obj = nullptr;
  if (ZvCam_OpenDeviceObject(list[index].devInst, &obj) == 0) {
    // ZvCam_DevQualify looks at the current device, so the new object has to be current before the
    // test. If it fails, SetCurrent(nullptr) deletes the object and the result stays 0.
    zvapi::SetCurrent(obj);
    if (ZvCam_DevQualify(0)) {
      result = list[index].devInst;
    } else {
      zvapi::SetCurrent(nullptr);
    }
  }
  ZvCam_FreeDeviceList(list);
  g_dwSelectedDevInst = result;
  return result;
}

BOOL ZvCam_CloseDevice(DWORD) {
  std::lock_guard lock(DeviceLock());
  zvapi::SetCurrent(nullptr);
  return TRUE;
}

DWORD ZvCam_GetDevInst() {
  std::lock_guard lock(DeviceLock());
  // Read from the device's context, not from g_dwSelectedDevInst, which only ZvCam_SelectDevice
  // updates here.
  return g_pCurCamDev ? g_pCurCamDev->GetContext()->devInst : 0;
}

BOOL ZvCam_DevQualify(DWORD) {
  std::lock_guard lock(DeviceLock());
  if (g_nLibMode || !g_pCurCamDev) return FALSE;
  CExtUnit* xu = g_pCurCamDev->GetExtUnit();
  return xu ? xu->DevQualify() : FALSE;
}

CVendorCmdCommon* ZvCam_GetVendorCmd() {
  std::lock_guard lock(DeviceLock());
  return g_pCurCamDev ? g_pCurCamDev->GetVendorCmd() : nullptr;
}

void ZvCam_SignalReconnect() {
  if (g_nLibMode) return;
  zvapi::SignalCurrent();
}
