// A stand-in for the main dialog: its own UI thread pumps messages for a main
// window, which records every message posted to it, and a device list window,
// the system's drop-down list, which answers the combo-box messages the list
// operations send.
#pragma once
#include <afx/cstring.h>
#include <win/messages.h>
#include <win/sync.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flows/FrontEnd.h"

namespace flowtest {

struct Posted {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  INT32 lastStatus;  // g_nLastStatus when the UI thread handled it
};

class FakeMainDlg : public CMainDlgSurface {
 public:
  FakeMainDlg();
  ~FakeMainDlg() override;

  HWND GetMainHwnd() const override { return main_; }
  HWND GetDeviceListHwnd() const override { return list_; }
  CString GetDeviceText() const override;
  void SetDeviceText(const CString& text) override;
  void GetHubLocation(DWORD& port, DWORD& hub) const override;
  void SetHubLocation(DWORD port, DWORD hub) override;
  HANDLE GetListEvent() const override { return listEvent_; }

  DWORD UiThreadId() const { return uiTid_; }
  std::vector<Posted> PostedMessages();
  // Waits (real time) until n messages were handled.
  bool WaitForPosts(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Everything posted before this call, once the UI thread has handled it: a
  // marker is posted and waited for (a count taken before could still grow).
  std::vector<Posted> Drain();
  static constexpr UINT kDrainMarker = WM_USER + 0x7E;
  std::vector<std::wstring> Items();
  int CurSel();
  // Runs on the UI thread inside every combo-box message the list gets.
  void OnListMessage(std::function<void(UINT)> hook);
  // Runs on the UI thread for every message the main window gets, after it
  // was recorded.
  void OnMainMessage(std::function<void(UINT, WPARAM, LPARAM)> hook);
  // The Start button (1003), a child of the main window.
  HWND StartButton() const { return start_; }
  static constexpr int kIdStart = 1003;

 private:
  static LRESULT MainProc(HWND, UINT, WPARAM, LPARAM);
  static LRESULT ListProc(HWND, UINT, WPARAM, LPARAM);

  std::thread ui_;
  DWORD uiTid_ = 0;
  HWND main_ = nullptr;
  HWND list_ = nullptr;
  HWND start_ = nullptr;
  HANDLE listEvent_ = nullptr;
  mutable std::mutex m_;
  std::vector<Posted> posted_;
  WNDPROC comboProc_ = nullptr;
  CString deviceText_;
  DWORD hubPort_ = 0;
  DWORD hubLocation_ = 0;
  std::function<void(UINT)> hook_;
  std::function<void(UINT, WPARAM, LPARAM)> mainHook_;
};

// The wParam of every message of one kind posted so far, once handled.
inline std::vector<WPARAM> PostedOf(FakeMainDlg& dlg, UINT message) {
  std::vector<WPARAM> v;
  for (const auto& p : dlg.Drain())
    if (p.message == message) v.push_back(p.wParam);
  return v;
}

// Makes the fake the main dialog for a scope.
class ScopedMainDlg {
 public:
  explicit ScopedMainDlg(CMainDlgSurface* dlg) { g_pMainDlg = dlg; }
  ~ScopedMainDlg() { g_pMainDlg = nullptr; }
};

// Runs f on a new thread; false when it has not returned within the limit.
bool FinishesWithin(std::function<void()> f, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace flowtest
