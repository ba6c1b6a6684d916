// What the message files share: thread queues, window records and timers.
// All of it lives under the process-local wait domain's lock, so a message
// wait sleeps on the same generation word as kernel-object waits.
#pragma once
#include <platform/kobject.h>
#include <win/messages.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace platform::messages {

// A SendMessageW from another thread, waiting for its answer.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool done = false;
  LRESULT result = 0;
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
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextTimerId = 1;
};

// One window. Dialogs and controls add their state here.
struct Window {
  HWND hwnd;
  DWORD ownerTid;
  std::shared_ptr<Queue> queue;
  WNDPROC proc;
  LONG_PTR userData;
  LONG_PTR id;
  HWND parent;
  bool destroying = false;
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

// Calls a window's procedure on its own thread. Without the lock.
LRESULT CallProcedure(const Window& window, UINT message, WPARAM wParam, LPARAM lParam);

// Under the lock: the timers of a window go with it.
void RemoveWindowLocked(const std::shared_ptr<Window>& window);

}  // namespace platform::messages
