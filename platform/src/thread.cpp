// Threads: CreateThread over std::thread, a handle that is signalled when the
// thread has ended, its exit code, and thread and process ids.
#include <win/sync.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include <platform/kobject.h>
#include <platform/object_faults.h>

#include "sync_internal.h"

namespace platform::sync {
namespace {

std::atomic<long> g_running{0};  // threads made by CreateThread that have not ended

class ThreadObject final : public Waitable {
 public:
  WaitDomain& Domain() override { return LocalWaitDomain(); }
  WaitState Probe() override { return ended_ ? WaitState::kSignalled : WaitState::kBusy; }

  // The new thread's first act; CreateThread waits for it to know the id.
  void Started() {
    DomainLock lock(Domain());
    id_ = GetCurrentThreadId();
    Domain().Changed();
  }
  DWORD WaitForId() {
    for (;;) {
      std::uint32_t seen;
      {
        DomainLock lock(Domain());
        if (id_) return id_;
        seen = Domain().Generation();
      }
      Domain().SleepWhile(seen, Domain().PollInterval());
    }
  }
  void Ended(DWORD code) {
    DomainLock lock(Domain());
    exitCode_ = code;
    ended_ = true;
    Domain().Changed();
  }
  DWORD ExitCode() {
    DomainLock lock(Domain());
    return exitCode_;
  }

 private:
  DWORD id_ = 0;
  DWORD exitCode_ = STILL_ACTIVE;
  bool ended_ = false;
};

}  // namespace
}  // namespace platform::sync

using platform::sync::ThreadObject;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Starting suspended is not offered: failing beats running early.
  if (dwCreationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (const DWORD injected = platform::ObjectFaults::TakeCreate(platform::ObjectFaults::Create::kThread)) {
    SetLastError(injected);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>();
  try {
    ++platform::sync::g_running;
    std::thread([thread, lpStartAddress, lpParameter] {
      thread->Started();
      DWORD code = lpStartAddress(lpParameter);
      // Mutexes are given up before the handle is signalled, as a thread's end does.
      platform::sync::AbandonOwnedMutexes();
      --platform::sync::g_running;  // before the handle is signalled: a joined thread is not counted
      thread->Ended(code);
    }).detach();
  } catch (const std::system_error&) {
    --platform::sync::g_running;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id = thread->WaitForId();
  if (lpThreadId) *lpThreadId = id;
  return platform::InsertHandle(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  auto thread = platform::LookupHandleAs<ThreadObject>(hThread);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpExitCode) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  *lpExitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  thread_local const DWORD id = static_cast<DWORD>(::gettid());
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

namespace platform {
long RunningThreadCount() { return sync::g_running; }
}  // namespace platform
