// What the message files share: thread queues, window records and timers.
// All of it lives under the process-local wait domain's lock, so a message
// wait sleeps on the same generation word as kernel-object waits.
#pragma once
#include <platform/kobject.h>
#include <win/messages.h>
#include <win/window.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::messages {

// A SendMessageW from another thread, waiting for its answer.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // A state change made on the owner's thread in place of the procedure.
  std::function<LRESULT()> call{};
  bool done = false;
  bool ownerGone = false;  // the owner thread ended without answering
  LRESULT result = 0;
  std::int64_t stampNs = 0;  // as Posted's
};

// A posted message and, when its thread is watched, the instant of its post.
struct Posted {
  MSG msg;
  std::int64_t stampNs = 0;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  DWORD elapse;
  TIMERPROC proc;
  std::uint64_t due;  // platform ms
};

struct Queue {
  DWORD tid = 0;
  bool alive = true;
  std::deque<Posted> posted;
  std::deque<MSG> input;  // from a window back end (or the test driver)
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
  // A window back end whose thread sleeps outside the message core (in its
  // toolkit's event wait) is woken by this when a message arrives.
  void (*wake)() = nullptr;
};

enum class Kind { kPlain, kButton, kStatic, kEdit, kCombo, kProgress };

// One window: the message target and what a control or dialog shows. The
// owner thread changes it; any thread reads it under the lock.
struct Window {
  HWND hwnd;
  DWORD ownerTid;
  std::shared_ptr<Queue> queue;
  WNDPROC proc;
  LONG_PTR userData;
  LONG_PTR id;
  HWND parent;
  bool destroying = false;
  Kind kind = Kind::kPlain;
  std::wstring className{};
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring text{};
  RECT rect{};  // a child's in its parent's client coordinates
  HFONT font = nullptr;
  HICON icon = nullptr;  // WM_SETICON, or a static's STM_SETICON
  void* object = nullptr;  // the class library's object for it
  // Per kind: a combo's items and selection, a button's check, a progress
  // bar's range and position, an edit's selection.
  std::vector<std::wstring> items{};
  int curSel = -1;
  UINT check = 0;
  int rangeMin = 0;
  int rangeMax = 100;
  int pos = 0;
  DWORD selStart = 0;
  DWORD selEnd = 0;
  bool invalid = false;  // a paint is due
  int defId = 0;         // a dialog's default button (DM_SETDEFID), 0 for none set
};

struct Registry {
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  std::unordered_map<HWND, std::shared_ptr<Window>> windows;
  std::uintptr_t nextHandle = 0x10010;
};

// Both under the lock.
Registry& Reg();
inline WaitDomain& Domain() { return LocalWaitDomain(); }
std::shared_ptr<Window> LookupWindow(HWND hwnd);

// The calling thread's queue, made on first use. Without the lock.
std::shared_ptr<Queue> CurrentQueue();

// Answers the sends waiting in the calling thread's queue. Without the lock.
void DeliverSentMessages(Queue& queue);

// Runs call on the window's own thread: directly on it, else as a sent
// message the owner answers while it looks for messages. 0 when the window
// is gone (last error ERROR_INVALID_WINDOW_HANDLE) or its owner ends first.
LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> call);

// Calls a window's procedure on its own thread. Without the lock.
LRESULT CallProcedure(const Window& window, UINT message, WPARAM wParam, LPARAM lParam);

// The kind a class name makes (kPlain for any other name).
Kind ControlKind(const std::wstring& className);

// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH on the window's text, as
// DefWindowProcW answers them. Without the lock.
LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Under the lock: whether a window and all its parents are enabled and shown
// (input reaches only such a window).
bool TakesInput(const Window& window);

// Under the lock: 0 unless the queue's thread is watched (message_watch.h),
// else now; and the take of a message stamped so.
std::int64_t PostStamp(const Queue& queue);
void NoteTaken(const MSG& m, std::int64_t stampNs);

// Under the lock: a message was queued to q; its waiters are woken.
inline void Queued(Queue& q) {
  Domain().Changed();
  if (q.wake) q.wake();
}

// The calling thread's waker (null: none). Without the lock.
void SetWaker(void (*wake)());

// How long the calling thread may sleep before a timer falls due (at most
// the wait domain's poll interval). Without the lock.
std::chrono::nanoseconds IdleSlice();

// Under the lock: the timers of a window go with it.
void RemoveWindowLocked(const std::shared_ptr<Window>& window);

}  // namespace platform::messages
