// The benchmark's watch on one thread's queue: a post checks one atomic
// when nobody watches.
#include <platform/message_watch.h>

#include <atomic>
#include <chrono>

#include "messages_internal.h"
#include "sync_internal.h"

namespace platform::messages {
namespace {

std::atomic<DWORD> g_tid{0};
TakeHook g_hook = nullptr;  // under the lock
void* g_context = nullptr;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Watch(DWORD tid, TakeHook hook, void* context) {
  sync::DomainLock lock(Domain());
  g_hook = hook;
  g_context = context;
  g_tid.store(hook ? tid : 0, std::memory_order_relaxed);
}

std::int64_t PostStamp(const Queue& queue) {
  const DWORD tid = g_tid.load(std::memory_order_relaxed);
  return tid && tid == queue.tid ? Now() : 0;
}

void NoteTaken(const MSG& m, std::int64_t stampNs) {
  if (stampNs && g_hook) g_hook(g_context, m, stampNs, Now());
}

}  // namespace platform::messages
