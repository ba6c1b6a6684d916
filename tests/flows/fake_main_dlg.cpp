#include "fake_main_dlg.h"

#include <afx/controls.h>
#include <platform/window.h>

#include <algorithm>
#include <cwchar>
#include <future>

#include "flows/FlowStatus.h"

namespace flowtest {

FakeMainDlg::FakeMainDlg() : listEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  std::promise<void> ready;
  auto started = ready.get_future();
  ui_ = std::thread([this, &ready] {
    main_ = platform::CreateMessageWindow({&FakeMainDlg::MainProc, reinterpret_cast<LONG_PTR>(this)});
    // The system's drop-down list, with the hook in front of it.
    list_ = CreateWindowExW(0, WC_COMBOBOXW, L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0, 0, 0, main_,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1050)), nullptr, nullptr);
    SetWindowLongPtrW(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    comboProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FakeMainDlg::ListProc)));
    start_ = CreateWindowExW(0, WC_BUTTONW, L"Start", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, main_,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kIdStart)), nullptr, nullptr);
    uiTid_ = GetCurrentThreadId();
    ready.set_value();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  });
  started.wait();
}

FakeMainDlg::~FakeMainDlg() {
  // The quit goes to the thread's queue, and the join must come before the members that the
  // procedures use are destroyed.
  PostThreadMessageW(uiTid_, WM_QUIT, 0, 0);
  ui_.join();
  CloseHandle(listEvent_);
}

CString FakeMainDlg::GetDeviceText() const {
  std::lock_guard lock(m_);
  return deviceText_;
}

void FakeMainDlg::SetDeviceText(const CString& text) {
  std::lock_guard lock(m_);
  deviceText_ = text;
}

void FakeMainDlg::GetHubLocation(DWORD& port, DWORD& hub) const {
  std::lock_guard lock(m_);
  port = hubPort_;
  hub = hubLocation_;
}

void FakeMainDlg::SetHubLocation(DWORD port, DWORD hub) {
  std::lock_guard lock(m_);
  hubPort_ = port;
  hubLocation_ = hub;
}

std::vector<Posted> FakeMainDlg::PostedMessages() {
  std::lock_guard lock(m_);
  return posted_;
}

bool FakeMainDlg::WaitForPosts(size_t n, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard lock(m_);
      if (posted_.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::vector<Posted> FakeMainDlg::Drain() {
  auto markers = [&] {
    std::lock_guard lock(m_);
    return std::count_if(posted_.begin(), posted_.end(), [](const Posted& p) { return p.message == kDrainMarker; });
  };
  // Markers of former calls stay in posted_, so this call waits for the count to rise, not for a
  // first marker.
  const auto before = markers();
  PostMessageW(main_, kDrainMarker, 0, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // After ten seconds the loop gives up and the messages recorded so far are returned.
  while (markers() == before && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<Posted> out;
  std::lock_guard lock(m_);
  for (const auto& p : posted_)
    if (p.message != kDrainMarker) out.push_back(p);
  return out;
}

std::vector<std::wstring> FakeMainDlg::Items() {
  CComboBox* list = static_cast<CComboBox*>(CWnd::FromHandle(list_));
  std::vector<std::wstring> items;
  for (int i = 0, n = list->GetCount(); i < n; ++i) {
    CString text;
    list->GetLBText(i, text);
    items.emplace_back(text.GetString());
  }
  return items;
}

int FakeMainDlg::CurSel() { return static_cast<CComboBox*>(CWnd::FromHandle(list_))->GetCurSel(); }

void FakeMainDlg::OnListMessage(std::function<void(UINT)> hook) {
  std::lock_guard lock(m_);
  hook_ = std::move(hook);
}

void FakeMainDlg::OnMainMessage(std::function<void(UINT, WPARAM, LPARAM)> hook) {
  std::lock_guard lock(m_);
  mainHook_ = std::move(hook);
}

LRESULT FakeMainDlg::MainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<FakeMainDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_DESTROY || msg == WM_NCDESTROY) return 0;
  std::function<void(UINT, WPARAM, LPARAM)> hook;
  {
    std::lock_guard lock(self->m_);
    self->posted_.push_back({msg, w, l, g_nLastStatus.load()});
    hook = self->mainHook_;
  }
  if (hook) hook(msg, w, l);
  return 0;
}

LRESULT FakeMainDlg::ListProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<FakeMainDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  std::function<void(UINT)> hook;
  {
    std::lock_guard lock(self->m_);
    hook = self->hook_;
  }
  if (hook) hook(msg);
  return CallWindowProcW(self->comboProc_, hwnd, msg, w, l);
}

bool FinishesWithin(std::function<void()> f, std::chrono::milliseconds limit) {
  // Shared with the detached thread, which may still run f and set the promise after a timeout has
  // returned here.
  auto done = std::make_shared<std::promise<void>>();
  auto fut = done->get_future();
  std::thread([f = std::move(f), done] {
    f();
    done->set_value();
  }).detach();
  return fut.wait_for(limit) == std::future_status::ready;
}

}  // namespace flowtest
