// Posting and sending. A post goes into the owner thread's queue; a send to a
// window of the calling thread is a direct call, to another thread's window it
// waits for the owner's answer and meanwhile answers the sends made to the
// calling thread's own windows, so two threads sending to each other go on.
#include <platform/clock.h>
#include <win/errors.h>
#include <win/sync.h>

#include "messages_internal.h"

#include <algorithm>
#include "sync_internal.h"

namespace platform::messages {
namespace {

MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return MSG{hwnd, message, wParam, lParam, GetTickCount(), POINT{0, 0}};
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace
}  // namespace platform::messages

using namespace platform::messages;
using platform::sync::DomainLock;

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  CurrentQueue();
  DomainLock lock(Domain());
  auto it = Reg().queues.find(idThread);
  if (it == Reg().queues.end()) return Fail(ERROR_INVALID_THREAD_ID);
  it->second->posted.push_back({MakeMsg(nullptr, Msg, wParam, lParam), PostStamp(*it->second)});
  Queued(*it->second);
  return TRUE;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A null window posts to the calling thread, as a thread message.
  if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  CurrentQueue();
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  window->queue->posted.push_back({MakeMsg(hWnd, Msg, wParam, lParam), PostStamp(*window->queue)});
  Queued(*window->queue);
  return TRUE;
}

void PostQuitMessage(int nExitCode) {
  auto queue = CurrentQueue();
  DomainLock lock(Domain());
  queue->quit = true;
  queue->quitCode = nExitCode;
  Domain().Changed();
}

namespace platform::messages {
namespace {

enum class SendEnd { kAnswered, kNoWindow, kOwnerGone, kTimedOut };

// On the window's own thread `direct` runs at once; to another thread's
// window the send is queued and waited for, and (unless `block`) the sends
// made to this thread are answered meanwhile. A send still queued at its
// deadline is withdrawn, so the owner never sees it (nor its lParam) later.
SendEnd Send(const std::shared_ptr<SentMessage>& sent, const std::function<LRESULT(const Window&)>& direct,
             LRESULT& result, DWORD timeoutMs = INFINITE, bool block = false) {
  auto own = CurrentQueue();
  std::shared_ptr<Window> window;
  {
    DomainLock lock(Domain());
    window = LookupWindow(sent->hwnd);
    if (!window) return SendEnd::kNoWindow;
    if (window->queue != own) {
      sent->stampNs = PostStamp(*window->queue);
      window->queue->sent.push_back(sent);
      Queued(*window->queue);
    }
  }
  if (window->queue == own) {
    result = direct(*window);
    return SendEnd::kAnswered;
  }
  const std::uint64_t deadline = timeoutMs == INFINITE ? 0 : Clock::NowMs() + timeoutMs;
  for (;;) {
    if (!block) DeliverSentMessages(*own);
    std::uint32_t seen;
    auto slice = Domain().PollInterval();
    {
      DomainLock lock(Domain());
      if (sent->done) {
        result = sent->result;
        return sent->ownerGone ? SendEnd::kOwnerGone : SendEnd::kAnswered;
      }
      if (!block && !own->sent.empty()) continue;
      if (deadline) {
        const std::uint64_t now = Clock::NowMs();
        if (now >= deadline) {
          auto& queued = window->queue->sent;
          std::erase(queued, sent);
          sent->done = true;  // an answer that comes later is dropped
          return SendEnd::kTimedOut;
        }
        slice = std::min(slice, Clock::RealDuration(deadline - now) + std::chrono::microseconds(50));
      }
      seen = Domain().Generation();
    }
    Domain().SleepWhile(seen, slice);
  }
}

}  // namespace

LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> call) {
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, WM_NULL, 0, 0, call});
  LRESULT result = 0;
  if (Send(sent, [&](const Window&) { return call(); }, result) == SendEnd::kNoWindow)
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result;
}

}  // namespace platform::messages

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, Msg, wParam, lParam});
  LRESULT result = 0;
  if (Send(sent, [&](const Window& window) { return CallProcedure(window, Msg, wParam, lParam); }, result) ==
      SendEnd::kNoWindow)
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return result;
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult) {
  auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, Msg, wParam, lParam});
  LRESULT result = 0;
  const SendEnd end =
      Send(sent, [&](const Window& window) { return CallProcedure(window, Msg, wParam, lParam); }, result, uTimeout,
           (fuFlags & SMTO_BLOCK) != 0);
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(result);
  switch (end) {
    case SendEnd::kAnswered:
      return TRUE;
    case SendEnd::kNoWindow:
      return Fail(ERROR_INVALID_WINDOW_HANDLE);
    case SendEnd::kOwnerGone:
      return (fuFlags & SMTO_ERRORONEXIT) ? FALSE : TRUE;
    case SendEnd::kTimedOut:
      return Fail(ERROR_TIMEOUT);
  }
  return FALSE;
}

namespace platform {

BOOL PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hwnd);
  if (!window) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  window->queue->input.push_back(MakeMsg(hwnd, message, wParam, lParam));
  Queued(*window->queue);
  return TRUE;
}

}  // namespace platform
