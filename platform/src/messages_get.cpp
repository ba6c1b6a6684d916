// The message loop: GetMessageW, PeekMessageW, DispatchMessageW, WaitMessage
// and MsgWaitForMultipleObjects. Sent messages are answered first, then the
// posted ones in order, then input, then the quit request, then paints, then
// due timers, as Windows does.
#include <platform/clock.h>
#include <platform/run_account.h>
#include <win/sync.h>

#include <algorithm>
#include <optional>

#include "messages_internal.h"
#include "sync_internal.h"

namespace platform::messages {
namespace {

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

struct Filter {
  HWND hwnd;
  UINT min;
  UINT max;

  bool Window(HWND target) const {
    if (!hwnd) return true;
    if (hwnd == kThreadMessagesOnly) return target == nullptr;
    return target == hwnd;
  }
  // WM_QUIT passes any range.
  bool Range(UINT message) const {
    if ((min == 0 && max == 0) || message == WM_QUIT) return true;
    return min <= message && message <= max;
  }
  bool Matches(const MSG& m) const { return Window(m.hwnd) && Range(m.message); }
};

// Under the lock: a filter window must be a live window of this thread.
bool FilterValid(const Filter& f, const Queue& own) {
  if (!f.hwnd || f.hwnd == kThreadMessagesOnly) return true;
  auto window = LookupWindow(f.hwnd);
  return window && window->queue.get() == &own;
}

// Under the lock.
std::optional<MSG> Take(Queue& q, const Filter& f, bool remove) {
  auto it = std::find_if(q.posted.begin(), q.posted.end(), [&](const Posted& p) { return f.Matches(p.msg); });
  if (it != q.posted.end()) {
    MSG m = it->msg;
    if (remove) {
      NoteTaken(m, it->stampNs);
      q.posted.erase(it);
    }
    return m;
  }
  // Input for a window that is gone, disabled or hidden is dropped, as a
  // click on it would go nowhere.
  while (!q.input.empty()) {
    auto target = LookupWindow(q.input.front().hwnd);
    if (target && TakesInput(*target)) break;
    q.input.pop_front();
  }
  auto in = std::find_if(q.input.begin(), q.input.end(), [&](const MSG& m) { return f.Matches(m); });
  if (in != q.input.end()) {
    MSG m = *in;
    if (remove) q.input.erase(in);
    return m;
  }
  if (q.quit) {
    if (remove) q.quit = false;
    return MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), POINT{0, 0}};
  }
  if (f.Range(WM_PAINT)) {
    // The oldest invalid window; the message stays until it is validated.
    HWND paint = nullptr;
    for (const auto& [h, w] : Reg().windows)
      if (w->queue.get() == &q && w->invalid && f.Window(h) && (!paint || h < paint)) paint = h;
    if (paint) return MSG{paint, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
  }
  if (!f.Range(WM_TIMER)) return std::nullopt;
  const std::uint64_t now = Clock::NowMs();
  for (Timer& t : q.timers) {
    if (t.due > now || !f.Window(t.hwnd)) continue;
    if (remove) t.due = now + t.elapse;
    return MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), static_cast<DWORD>(now), POINT{0, 0}};
  }
  return std::nullopt;
}

// Under the lock: how long a wait may sleep before a timer falls due.
std::chrono::nanoseconds SleepSlice(const Queue& q, const Filter& f) {
  std::chrono::nanoseconds slice = Domain().PollInterval();
  if (!f.Range(WM_TIMER)) return slice;
  const std::uint64_t now = Clock::NowMs();
  for (const Timer& t : q.timers) {
    if (!f.Window(t.hwnd)) continue;
    auto left = t.due > now ? Clock::RealDuration(t.due - now) : std::chrono::nanoseconds::zero();
    slice = std::min(slice, left + std::chrono::microseconds(50));
  }
  return slice;
}

}  // namespace

std::chrono::nanoseconds IdleSlice() {
  auto own = CurrentQueue();
  sync::DomainLock lock(Domain());
  return SleepSlice(*own, Filter{nullptr, 0, 0});
}

}  // namespace platform::messages

using namespace platform::messages;
using platform::sync::DomainLock;

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  auto own = CurrentQueue();
  DeliverSentMessages(*own);
  const Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  DomainLock lock(Domain());
  if (!FilterValid(filter, *own)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto m = Take(*own, filter, (wRemoveMsg & PM_REMOVE) != 0);
  if (!m) return FALSE;
  if (lpMsg) *lpMsg = *m;
  return TRUE;
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_NOACCESS);
    return -1;
  }
  auto own = CurrentQueue();
  const Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  std::optional<std::uint64_t> sleptSince;
  for (;;) {
    DeliverSentMessages(*own);
    std::uint32_t seen;
    std::chrono::nanoseconds slice;
    {
      DomainLock lock(Domain());
      if (!FilterValid(filter, *own)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
      }
      if (auto m = Take(*own, filter, true)) {
        *lpMsg = *m;
        // A wait that a timer ended is a wait the program asked for.
        if (sleptSince && m->message == WM_TIMER)
          platform::account::AddWait((platform::Clock::NowMs() - *sleptSince) * 1000000);
        return m->message == WM_QUIT ? FALSE : TRUE;
      }
      if (!own->sent.empty()) continue;
      seen = Domain().Generation();
      slice = SleepSlice(*own, filter);
      if (!sleptSince) sleptSince = platform::Clock::NowMs();
    }
    Domain().SleepWhile(seen, slice);
  }
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  auto own = CurrentQueue();
  TIMERPROC timerProc = nullptr;
  std::shared_ptr<Window> window;
  {
    DomainLock lock(Domain());
    if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
      // Only a callback that a live timer of this thread names is called.
      auto proc = reinterpret_cast<TIMERPROC>(lpMsg->lParam);
      bool known = std::any_of(own->timers.begin(), own->timers.end(), [&](const Timer& t) {
        return t.hwnd == lpMsg->hwnd && t.id == lpMsg->wParam && t.proc == proc;
      });
      if (!known) return 0;
      timerProc = proc;
    } else if (lpMsg->hwnd) {
      window = LookupWindow(lpMsg->hwnd);
      if (!window || window->queue != own) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
    }
  }
  if (timerProc) {
    timerProc(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  // A thread message has no window to go to.
  if (!window) return 0;
  return CallProcedure(*window, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

namespace {

// Waits until a message is there for the calling thread (sent messages are
// answered meanwhile) or, with handles, one of them is signalled; WAIT_TIMEOUT
// at the deadline.
DWORD WaitForMessageOr(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds) {
  auto own = CurrentQueue();
  const Filter all{nullptr, 0, 0};
  const std::uint64_t deadline =
      dwMilliseconds == INFINITE ? UINT64_MAX : platform::Clock::NowMs() + dwMilliseconds;
  for (;;) {
    DeliverSentMessages(*own);
    if (nCount) {
      const DWORD r = WaitForMultipleObjects(nCount, pHandles, fWaitAll, 0);
      if (r != WAIT_TIMEOUT) return r;
    }
    std::uint32_t seen;
    std::chrono::nanoseconds slice;
    {
      DomainLock lock(Domain());
      if (!own->sent.empty()) continue;
      if (Take(*own, all, false)) return WAIT_OBJECT_0 + nCount;
      const std::uint64_t now = platform::Clock::NowMs();
      if (now >= deadline) return WAIT_TIMEOUT;
      seen = Domain().Generation();
      slice = SleepSlice(*own, all);
      if (deadline != UINT64_MAX) slice = std::min(slice, platform::Clock::RealDuration(deadline - now));
      // Handles of other wait domains are looked at again after a short while.
      if (nCount) slice = std::min<std::chrono::nanoseconds>(slice, std::chrono::milliseconds(1));
    }
    Domain().SleepWhile(seen, slice);
  }
}

}  // namespace

BOOL WaitMessage() {
  WaitForMessageOr(0, nullptr, FALSE, INFINITE);
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD) {
  if (nCount > MAXIMUM_WAIT_OBJECTS - 1 || (nCount && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitForMessageOr(nCount, pHandles, fWaitAll, dwMilliseconds);
}
