// Posting and sending. A post goes into the owner thread's queue; a send to a
// window of the calling thread is a direct call, to another thread's window it
// waits for the owner's answer and meanwhile answers the sends made to the
// calling thread's own windows, so two threads sending to each other go on.
#include <platform/clock.h>
#include <win/sync.h>

#include "messages_internal.h"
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
  it->second->posted.push_back(MakeMsg(nullptr, Msg, wParam, lParam));
  Domain().Changed();
  return TRUE;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // A null window posts to the calling thread, as a thread message.
  if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  CurrentQueue();
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  window->queue->posted.push_back(MakeMsg(hWnd, Msg, wParam, lParam));
  Domain().Changed();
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

// On the window's own thread `direct` runs at once; to another thread's
// window the send is queued and waited for, and the sends made to this
// thread are answered meanwhile.
LRESULT Send(const std::shared_ptr<SentMessage>& sent, const std::function<LRESULT(const Window&)>& direct) {
  auto own = CurrentQueue();
  std::shared_ptr<Window> window;
  {
    DomainLock lock(Domain());
    window = LookupWindow(sent->hwnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (window->queue != own) {
      window->queue->sent.push_back(sent);
      Domain().Changed();
    }
  }
  if (window->queue == own) return direct(*window);
  for (;;) {
    DeliverSentMessages(*own);
    std::uint32_t seen;
    {
      DomainLock lock(Domain());
      if (sent->done) return sent->result;
      if (!own->sent.empty()) continue;
      seen = Domain().Generation();
    }
    Domain().SleepWhile(seen, Domain().PollInterval());
  }
}

}  // namespace

LRESULT RunOnOwner(HWND hwnd, std::function<LRESULT()> call) {
  auto sent = std::make_shared<SentMessage>(SentMessage{hwnd, WM_NULL, 0, 0, call});
  return Send(sent, [&](const Window&) { return call(); });
}

}  // namespace platform::messages

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, Msg, wParam, lParam});
  return Send(sent, [&](const Window& window) { return CallProcedure(window, Msg, wParam, lParam); });
}

namespace platform {

BOOL PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hwnd);
  if (!window) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  window->queue->input.push_back(MakeMsg(hwnd, message, wParam, lParam));
  Domain().Changed();
  return TRUE;
}

}  // namespace platform
