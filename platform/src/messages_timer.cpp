// SetTimer and KillTimer. A timer belongs to the queue of the thread that set
// it; its WM_TIMER is made when the thread looks for messages and the timer is
// due on the platform clock, at most one at a time, and restarts the interval.
#include <platform/clock.h>
#include <win/sync.h>

#include <algorithm>

#include "messages_internal.h"
#include "sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  auto own = CurrentQueue();
  const DWORD elapse = std::clamp<DWORD>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  DomainLock lock(Domain());
  if (hWnd) {
    auto window = LookupWindow(hWnd);
    if (!window || window->queue != own) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  }
  auto& timers = own->timers;
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.hwnd == hWnd && t.id == nIDEvent && (hWnd || nIDEvent); });
  const std::uint64_t due = platform::Clock::NowMs() + elapse;
  if (it != timers.end()) {
    // Setting a timer again replaces it and starts its interval anew.
    *it = Timer{hWnd, nIDEvent, elapse, lpTimerFunc, due};
  } else {
    // A thread timer takes an id of its own.
    UINT_PTR id = hWnd ? nIDEvent : own->nextTimerId++;
    timers.push_back(Timer{hWnd, id, elapse, lpTimerFunc, due});
    it = timers.end() - 1;
  }
  Domain().Changed();
  return hWnd ? (it->id ? it->id : 1) : it->id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto own = CurrentQueue();
  DomainLock lock(Domain());
  std::shared_ptr<Queue> queue = own;
  if (hWnd) {
    auto window = LookupWindow(hWnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    queue = window->queue;
  }
  if (!std::erase_if(queue->timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; })) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
