#include "app/DeviceChange.h"

#include <win/cfgmgr.h>
#include <win/console.h>
#include <win/setupapi.h>
#include <win/shlwapi.h>

#include <cstddef>
#include <string>
#include <utility>

#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/FlowFactory.h"

namespace {

constexpr ULONG kDeviceIdChars = 200;

// An audio or video interface broadcast's path; false for any other block.
// The block comes from outside: its size is checked before the class is read
// and bounds the name.
bool InterfacePath(DWORD_PTR dwData, std::wstring& path) {
  const auto* hdr = reinterpret_cast<const DEV_BROADCAST_HDR*>(dwData);
  constexpr size_t kNameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (!hdr || hdr->dbch_size < kNameAt || hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;
  const auto* d = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(dwData);
  if (!IsEqualGUID(d->dbcc_classguid, KSCATEGORY_AUDIO) && !IsEqualGUID(d->dbcc_classguid, KSCATEGORY_VIDEO))
    return false;
  const size_t chars = (hdr->dbch_size - kNameAt) / sizeof(WCHAR);
  path.clear();
  for (size_t i = 0; i < chars && d->dbcc_name[i]; ++i) path += d->dbcc_name[i];
  return true;
}

// Whether the removed interface is the open device's. An id that cannot be
// read (the node is gone, or it is longer than the buffer) counts as the
// open device's: the reconnect signal and the idle search must not be lost.
bool IsOpenDevice(DWORD dwDevInst, const std::wstring& path) {
  WCHAR id[kDeviceIdChars + 1] = {};
  if (CM_Get_Device_IDW(dwDevInst, id, kDeviceIdChars, 0) != CR_SUCCESS || !id[0]) return true;
  for (WCHAR& c : id)
    if (c == L'\\') c = L'#';
  return StrStrIW(path.c_str(), id) != nullptr;
}

}  // namespace

int RegisterDeviceInterfaceNotify(HWND hWnd, const GUID& interfaceClass, HDEVNOTIFY* pNotify) {
  DEV_BROADCAST_DEVICEINTERFACE_W filter{};
  filter.dbcc_size = sizeof filter;
  filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  filter.dbcc_classguid = interfaceClass;
  *pNotify = RegisterDeviceNotificationW(reinterpret_cast<HANDLE>(hWnd), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
  if (*pNotify) return 1;
  WinPrintf(L"RegisterDeviceNotification failed: %d\n", GetLastError());
  return 0;
}

void CDeviceNotifications::Register(HWND hWnd) {
  if (!RegisterDeviceInterfaceNotify(hWnd, KSCATEGORY_AUDIO, &m_hAudioNotify))
    WinPrintf(L"Register device notification fail\n");
  if (!RegisterDeviceInterfaceNotify(hWnd, KSCATEGORY_VIDEO, &m_hVideoNotify))
    WinPrintf(L"Register device notification fail\n");
}

void CDeviceNotifications::Unregister() {
  for (HDEVNOTIFY* h : {&m_hAudioNotify, &m_hVideoNotify}) {
    if (*h) UnregisterDeviceNotification(*h);
    *h = nullptr;
  }
}

CDeviceChangeActions FlowDeviceChangeActions(std::function<void()> postSearch) {
  return {[] { return g_pDevFlow ? g_pDevFlow->GetDevHandle() : 0; }, std::move(postSearch),
          [] { ZvCam_SignalReconnect(); }};
}

BOOL HandleDeviceChange(UINT nEventType, DWORD_PTR dwData, CDeviceChangeState& state,
                        const CDeviceChangeActions& actions) {
  std::wstring path;
  switch (nEventType) {
    case DBT_DEVNODES_CHANGED:
      WinPrintf(L"DeviceChange - DevNodes changed\n");
      break;
    case DBT_DEVICEARRIVAL:
      WinPrintf(L"DeviceChange - Device arrival\n");
      if (!InterfacePath(dwData, path)) break;
      if (actions.deviceHandle() == 0 && !state.bBusy && !state.nErrorState) {
        WinPrintf(L"Condition4\n");
        state.strStatusText = L"Device Opened";
        actions.postSearch();
        state.bGetVersion = 0;
      }
      break;
    case DBT_DEVICEREMOVECOMPLETE: {
      WinPrintf(L"DeviceChange - Device remove complete\n");
      if (!InterfacePath(dwData, path)) break;
      WinPrintf(L"remove info is %s\n", path.c_str());
      const DWORD dwDevInst = actions.deviceHandle();
      if (dwDevInst && IsOpenDevice(dwDevInst, path)) {
        if (state.bBusy || state.nErrorState) {
          WinPrintf(L"Condition1\n");
          if (actions.deviceHandle()) actions.signalReconnect();
          break;
        }
        WinPrintf(L"Condition2\n");
        state.nLastResult = 0;
        actions.postSearch();
      }
      if (!state.bBusy && !state.bGetVersion) {
        WinPrintf(L"Condition3\n");
        state.nLastResult = 0;
        actions.postSearch();
      }
      break;
    }
    default:
      break;
  }
  return TRUE;
}
