// Thread message queues: made on a thread's first use, gone with the thread
// (its windows too; a sender still waiting on it gets 0), and the delivery
// of messages sent to the thread's windows from other threads.
#include <win/sync.h>

#include "messages_internal.h"
#include "sync_internal.h"

namespace platform::messages {
namespace {

class QueueHolder {
 public:
  ~QueueHolder() {
    if (!queue) return;
    sync::DomainLock lock(Domain());
    Registry& reg = Reg();
    queue->alive = false;
    reg.queues.erase(queue->tid);
    for (auto it = reg.windows.begin(); it != reg.windows.end();)
      it = it->second->queue == queue ? reg.windows.erase(it) : std::next(it);
    for (auto& sent : queue->sent) sent->done = sent->ownerGone = true;
    queue->sent.clear();
    queue->posted.clear();
    queue->input.clear();
    queue->timers.clear();
    Domain().Changed();
  }
  std::shared_ptr<Queue> queue;
};

thread_local QueueHolder t_holder;

}  // namespace

Registry& Reg() {
  static Registry* reg = new Registry;  // outlives threads that end during exit
  return *reg;
}

std::shared_ptr<Window> LookupWindow(HWND hwnd) {
  auto it = Reg().windows.find(hwnd);
  return it == Reg().windows.end() ? nullptr : it->second;
}

std::shared_ptr<Queue> CurrentQueue() {
  if (t_holder.queue) return t_holder.queue;
  auto queue = std::make_shared<Queue>();
  queue->tid = GetCurrentThreadId();
  sync::DomainLock lock(Domain());
  Reg().queues[queue->tid] = queue;
  t_holder.queue = queue;
  return queue;
}

void SetWaker(void (*wake)()) {
  auto queue = CurrentQueue();
  sync::DomainLock lock(Domain());
  queue->wake = wake;
}

LRESULT CallProcedure(const Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    // Any thread may replace the procedure (GWLP_WNDPROC).
    sync::DomainLock lock(Domain());
    proc = window.proc ? window.proc : DefWindowProcW;
  }
  return proc(window.hwnd, message, wParam, lParam);
}

void DeliverSentMessages(Queue& queue) {
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    std::shared_ptr<Window> window;
    {
      sync::DomainLock lock(Domain());
      if (queue.sent.empty()) return;
      sent = queue.sent.front();
      queue.sent.pop_front();
      window = LookupWindow(sent->hwnd);
      NoteTaken(MSG{sent->hwnd, sent->message, sent->wParam, sent->lParam, 0, POINT{0, 0}}, sent->stampNs);
    }
    // A window destroyed since the send answers 0.
    LRESULT result = 0;
    if (window) result = sent->call ? sent->call() : CallProcedure(*window, sent->message, sent->wParam, sent->lParam);
    sync::DomainLock lock(Domain());
    sent->result = result;
    sent->done = true;
    Domain().Changed();
  }
}

void RemoveWindowLocked(const std::shared_ptr<Window>& window) {
  Reg().windows.erase(window->hwnd);
  auto& timers = window->queue->timers;
  std::erase_if(timers, [&](const Timer& t) { return t.hwnd == window->hwnd; });
  std::erase_if(window->queue->posted, [&](const Posted& p) { return p.msg.hwnd == window->hwnd; });
  std::erase_if(window->queue->input, [&](const MSG& m) { return m.hwnd == window->hwnd; });
  Domain().Changed();
}

}  // namespace platform::messages
