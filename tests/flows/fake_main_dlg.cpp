/*
 * Runs a private UI thread with a main window that records what it is posted and a list window
 * that answers combo-box messages from items_ and curSel_. The constructor returns once both
 * windows exist, and the destructor ends the loop and joins the thread. Callers and window
 * procedures share the recorded state under m_, and readers get copies. PostMessageW only queues,
 * so WaitForPosts and Drain poll until the UI thread has caught up.
 */
#include "fake_main_dlg.h"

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
    // The this pointer travels with the window, and both window procedures get it back through
    // GWLP_USERDATA.
    main_ = platform::CreateMessageWindow({&FakeMainDlg::MainProc, reinterpret_cast<LONG_PTR>(this)});
    list_ = platform::CreateMessageWindow({&FakeMainDlg::ListProc, reinterpret_cast<LONG_PTR>(this), 1050, main_});
    uiTid_ = GetCurrentThreadId();
    ready.set_value();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  });
  // After this wait main_, list_ and uiTid_ are set, which lets their getters read them without
  // the lock.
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
  std::lock_guard lock(m_);
  return items_;
}

int FakeMainDlg::CurSel() {
  std::lock_guard lock(m_);
  return curSel_;
}

void FakeMainDlg::OnListMessage(std::function<void(UINT)> hook) {
  std::lock_guard lock(m_);
  hook_ = std::move(hook);
}

LRESULT FakeMainDlg::MainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<FakeMainDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_DESTROY || msg == WM_NCDESTROY) return 0;
  std::lock_guard lock(self->m_);
  self->posted_.push_back({msg, w, l, g_nLastStatus.load()});
  return 0;
}

LRESULT FakeMainDlg::ListProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<FakeMainDlg*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  std::function<void(UINT)> hook;
  {
    std::lock_guard lock(self->m_);
    // m_ is not recursive, so the hook runs from a copy after the lock is released; a hook calling
    // Items() would otherwise deadlock.
    hook = self->hook_;
  }
  if (hook) hook(msg);
  return self->ListMessage(msg, w, l);
}

// A drop-down list as Windows answers it.
LRESULT FakeMainDlg::ListMessage(UINT msg, WPARAM w, LPARAM l) {
  std::lock_guard lock(m_);
  const auto index = static_cast<int>(static_cast<INT_PTR>(w));
  const bool valid = index >= 0 && index < static_cast<int>(items_.size());
  switch (msg) {
    case CB_RESETCONTENT:
      items_.clear();
      curSel_ = -1;
      return 0;
    case CB_INSERTSTRING: {
      // With three items, index 3 appends, 4 is refused and -1 appends too.
      if (index > static_cast<int>(items_.size())) return CB_ERR;
      const int at = index < 0 ? static_cast<int>(items_.size()) : index;
      items_.insert(items_.begin() + at, reinterpret_cast<const wchar_t*>(l));
      return at;
    }
    case CB_SETCURSEL:
      curSel_ = valid ? index : -1;
      return valid ? index : CB_ERR;
    case CB_GETCURSEL:
      return curSel_;
    case CB_GETCOUNT:
      return static_cast<LRESULT>(items_.size());
    case CB_GETLBTEXTLEN:
      return valid ? static_cast<LRESULT>(items_[index].size()) : CB_ERR;
    case CB_GETLBTEXT:
      if (!valid) return CB_ERR;
      // The terminator is copied as well, so the buffer needs one character more than
      // CB_GETLBTEXTLEN reports.
      std::wmemcpy(reinterpret_cast<wchar_t*>(l), items_[index].c_str(), items_[index].size() + 1);
      return static_cast<LRESULT>(items_[index].size());
    default:
      return 0;
  }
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
