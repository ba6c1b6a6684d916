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

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto own = CurrentQueue();
  std::shared_ptr<Window> window;
  auto sent = std::make_shared<SentMessage>(SentMessage{hWnd, Msg, wParam, lParam});
  {
    DomainLock lock(Domain());
    window = LookupWindow(hWnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (window->queue != own) {
      window->queue->sent.push_back(sent);
      Domain().Changed();
    }
  }
  if (window->queue == own) return CallProcedure(*window, Msg, wParam, lParam);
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
