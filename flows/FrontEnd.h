// What the flows see of the front end: the main dialog's window, its stop
// flag, its device list, device text, hub location and list event. The
// dialog implements it; the console mode has none (g_pMainDlg is null).
#pragma once
#include <afx/cstring.h>
#include <win/messages.h>
#include <win/types.h>

#include "flows/ThreadFlag.h"

class CMainDlgSurface : public CThreadFlag {
 public:
  ~CMainDlgSurface() override = default;

  // Target of the posted flow messages.
  virtual HWND GetMainHwnd() const = 0;
  // The device list combo box; the list operations send to it from the
  // worker thread, so it must be owned by a thread that pumps messages.
  virtual HWND GetDeviceListHwnd() const = 0;
  // The chosen device's list text, "VID_%04X&PID_%04X&REV_%04X".
  virtual CString GetDeviceText() const = 0;
  virtual void SetDeviceText(const CString& strText) = 0;
  // Where the chosen device is plugged: port and hub device instance.
  virtual void GetHubLocation(DWORD& dwPort, DWORD& dwHub) const = 0;
  virtual void SetHubLocation(DWORD dwPort, DWORD dwHub) = 0;
  // Manual-reset event the list operations reset and set.
  virtual HANDLE GetListEvent() const = 0;
  // The big result text; callable from any thread, applied on the dialog's
  // own thread (it shows at the next refresh).
  virtual void SetResultText(const CString& strText) { (void)strText; }

  // The device list, through sent combo-box messages.
  void ResetDeviceList();
  int InsertDeviceText(int nIndex, const CString& strText);
  int SelectDevice(int nIndex);
  int GetDeviceCount();
  CString GetDeviceListText(int nIndex);
};

// The main dialog while it exists; null in the console mode.
extern CMainDlgSurface* g_pMainDlg;
