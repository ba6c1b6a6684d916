// Kernel objects and the process's one handle table.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <win/errors.h>
#include <win/types.h>

namespace platform {

// Anything a HANDLE can name. I/O defaults fail as Windows does for objects
// that do not support the call.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called once when the last handle to it closes.
  virtual void OnLastHandleClosed() {}
  // Each returns a Windows error code (0 on success).
  virtual DWORD Read(void* /*buf*/, DWORD /*len*/, DWORD& done) {
    done = 0;
    return ERROR_INVALID_FUNCTION;
  }
  virtual DWORD Write(const void* /*buf*/, DWORD /*len*/, DWORD& done) {
    done = 0;
    return ERROR_INVALID_FUNCTION;
  }
  virtual DWORD IoControl(DWORD /*code*/, const void* /*in*/, DWORD /*inLen*/, void* /*out*/, DWORD /*outLen*/,
                          DWORD& returned) {
    returned = 0;
    return ERROR_INVALID_FUNCTION;
  }
};

// Where the state of waitable objects lives: one lock, and a generation that
// moves (waking sleepers) whenever an object under the lock may have become
// signalled. Process-local objects share one domain; each bench's named
// objects share one across processes.
class WaitDomain {
 public:
  virtual ~WaitDomain() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // Longest sleep before a waiter looks again without being woken (owners in
  // other processes can die without a word).
  virtual std::chrono::nanoseconds PollInterval() const = 0;

  // Under the lock.
  std::uint32_t Generation() const { return generation_->load(); }
  void Changed();
  // Without the lock: returns once the generation is no longer `seen`, or after `max`.
  void SleepWhile(std::uint32_t seen, std::chrono::nanoseconds max);

 protected:
  explicit WaitDomain(std::atomic<std::uint32_t>* generation) : generation_(generation) {}

 private:
  std::atomic<std::uint32_t>* generation_;
};

// The domain of process-local waitable objects (threads, unnamed mutexes and
// events). Waits and domains are implemented by the platform library.
WaitDomain& LocalWaitDomain();

enum class WaitState { kBusy, kSignalled, kAbandoned };

// An object WaitForSingleObject/WaitForMultipleObjects can wait on.
class Waitable : public KernelObject {
 public:
  virtual WaitDomain& Domain() = 0;
  // Both with Domain() locked, for the calling thread: whether a wait would be
  // satisfied now, and the wait's side effect once it is (own a mutex, reset an
  // auto-reset event).
  virtual WaitState Probe() = 0;
  virtual void Take() {}
};

// Inserts an object; every handle is distinct and never INVALID_HANDLE_VALUE or null.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
// Removes the handle; false if it named nothing.
bool RemoveHandle(HANDLE h);
// Another handle to the same object (DuplicateHandle).
HANDLE DuplicateObjectHandle(HANDLE h);
size_t OpenHandleCount();
// Threads started by CreateThread that have not yet ended.
long RunningThreadCount();

}  // namespace platform

BOOL CloseHandle(HANDLE hObject);
