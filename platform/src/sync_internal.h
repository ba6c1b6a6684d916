// What the synchronisation files share: the state of mutexes and events (kept
// in process memory for unnamed objects, in the bench's shared table for named
// ones), the objects over that state, and thread identity.
#pragma once
#include <platform/kobject.h>

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::sync {

// A process as the shared table records it. The start time (from /proc)
// keeps a reused pid from being mistaken for the process that had it; the
// pid namespace tells whether the pid means anything to the reader.
struct ProcessId {
  std::int32_t pid;
  std::uint32_t reserved;
  std::uint64_t start;
  std::uint64_t pidNamespace;
};

// Who owns a mutex. tid 0 means nobody; start is the thread's start time.
struct OwnerId {
  ProcessId process;
  std::uint32_t tid;
  std::uint64_t start;
};

struct MutexState {
  OwnerId owner;
  std::uint32_t count;
  std::uint32_t abandoned;  // the last owner died holding it; told to the next taker
};

struct EventState {
  std::uint32_t signalled;
  std::uint32_t manualReset;
};

// The calling thread as a mutex owner, and this process.
OwnerId CurrentOwner();
ProcessId CurrentProcess();
bool IsCurrentProcess(const ProcessId& process);

// What the system says of a recorded process or thread. Unknown: it cannot
// be looked up from here (another pid namespace, a /proc that hides it), so
// it may still run and is never taken as gone.
enum class Liveness { kRunning, kGone, kUnknown };
Liveness ProcessLiveness(const ProcessId& process);
// This process's own threads count as running without asking: they give up
// their mutexes as they end.
Liveness OwnerLiveness(const OwnerId& owner);

class MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
 public:
  WaitDomain& Domain() override { return domain_; }
  WaitState Probe() override;
  void Take() override;
  // ReleaseMutex: a Windows error code (0 on success).
  DWORD Release();
  // The calling thread ends while owning it.
  void AbandonByCurrentThread();

 protected:
  MutexObject(WaitDomain& domain, MutexState* state) : domain_(domain), state_(state) {}
  // A waiter found an owner it cannot look up (once per owner and object).
  virtual void OwnerUnknown(const OwnerId&) {}

 private:
  WaitDomain& domain_;
  MutexState* state_;
  OwnerId reported_{};
};

class EventObject : public Waitable {
 public:
  WaitDomain& Domain() override { return domain_; }
  WaitState Probe() override { return state_->signalled ? WaitState::kSignalled : WaitState::kBusy; }
  void Take() override {
    if (!state_->manualReset) state_->signalled = 0;
  }
  void Set(bool signalled);
  // A named event's name (fault injection matches it).
  virtual std::wstring_view Name() const { return {}; }

 protected:
  EventObject(WaitDomain& domain, EventState* state) : domain_(domain), state_(state) {}

 private:
  WaitDomain& domain_;
  EventState* state_;
};

// The calling thread's owned mutexes, given up (abandoned) when it ends.
void NoteOwned(std::shared_ptr<MutexObject> mutex);
void NoteReleased(const MutexObject* mutex);
void AbandonOwnedMutexes();

// Named objects of the current bench. On failure: null and error set; existed
// tells whether the name was already there. A new mutex is owned by the caller
// when initialOwner is set; an existing object keeps its own settings.
struct NamedResult {
  std::shared_ptr<KernelObject> object;
  DWORD error = 0;
  bool existed = false;
};
NamedResult OpenNamedMutex(std::wstring_view name, bool create, bool initialOwner);
NamedResult OpenNamedEvent(std::wstring_view name, bool create, bool manualReset, bool initialState);

// Locks the domain for a scope.
class DomainLock {
 public:
  explicit DomainLock(WaitDomain& d) : d_(d) { d_.Lock(); }
  ~DomainLock() { d_.Unlock(); }
  DomainLock(const DomainLock&) = delete;
  DomainLock& operator=(const DomainLock&) = delete;

 private:
  WaitDomain& d_;
};

}  // namespace platform::sync
