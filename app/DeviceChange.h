// The main dialog's following of device arrivals and removals: its two
// device-interface registrations and the logic of its WM_DEVICECHANGE
// handler, over the dialog state it is given, so the dialog's own handler is
// a call with its members.
#pragma once
#include <afx/cstring.h>
#include <win/dbt.h>
#include <win/types.h>

#include <functional>

// Registers hWnd for the arrivals and removals of one interface class and
// stores the handle: 1, or 0 after printing "RegisterDeviceNotification failed: %d\n".
int RegisterDeviceInterfaceNotify(HWND hWnd, const GUID& interfaceClass, HDEVNOTIFY* pNotify);

// The dialog's two registrations (audio, then video) and their undoing.
struct CDeviceNotifications {
  HDEVNOTIFY m_hAudioNotify = nullptr;
  HDEVNOTIFY m_hVideoNotify = nullptr;
  // Each failure prints "Register device notification fail\n"; the dialog goes on.
  void Register(HWND hWnd);
  void Unregister();
};

// What the handler reads and changes of the dialog.
struct CDeviceChangeState {
  int bBusy;
  int nErrorState;
  int& bGetVersion;
  int& nLastResult;
  CString& strStatusText;
};

// What the handler does outside the dialog's members.
struct CDeviceChangeActions {
  // The flow object's device instance as the worker last stored it (0: none open).
  std::function<DWORD()> deviceHandle;
  // Posts WM_THREAD_SEARCHDEVICE with wParam 0 to the worker; nothing when it is gone.
  std::function<void()> postSearch;
  // Tells the device library its device went away (ZvCam_SignalReconnect).
  std::function<void()> signalReconnect;
};

// The main dialog's actions: the current flow object's handle, the device
// library's signal, and the dialog's own post to its worker.
CDeviceChangeActions FlowDeviceChangeActions(std::function<void()> postSearch);

// The handler of WM_DEVICECHANGE: TRUE always.
BOOL HandleDeviceChange(UINT nEventType, DWORD_PTR dwData, CDeviceChangeState& state,
                        const CDeviceChangeActions& actions);
