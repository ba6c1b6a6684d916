// Mutexes and events: the Windows rules over their state, wherever it lives,
// and the Create/Open/Release/Set/Reset functions.
#include <platform/object_faults.h>
#include <win/sync.h>

#include "sync_internal.h"

namespace platform::sync {
namespace {

// The start time tells a thread apart from a later one that was given the same tid, and the
// namespace tells apart equal pids that mean different processes.
bool Same(const OwnerId& a, const OwnerId& b) {
  return a.tid == b.tid && a.process.pid == b.process.pid && a.start == b.start &&
         a.process.pidNamespace == b.process.pidNamespace;
}

// The rules in MutexObject work through a pointer to the state, so an unnamed mutex only adds the
// storage and the process-local domain.
class LocalMutex final : public MutexObject {
 public:
  LocalMutex() : MutexObject(LocalWaitDomain(), &state_) {}

 private:
  MutexState state_{};
};

class LocalEvent final : public EventObject {
 public:
  // The state starts with the signalled flag and then the reset mode, the reverse of the parameter
  // order.
  LocalEvent(bool manualReset, bool initialState)
      : EventObject(LocalWaitDomain(), &state_), state_{initialState ? 1u : 0u, manualReset ? 1u : 0u} {}

 private:
  EventState state_;
};

}  // namespace

// Changes no mutex state and expects the domain to be locked. Abandonment shows in two ways: the
// flag left by a thread that ended here, or an owner elsewhere that is found to be gone.
WaitState MutexObject::Probe() {
  const MutexState& s = *state_;
  if (s.owner.tid == 0) return s.abandoned ? WaitState::kAbandoned : WaitState::kSignalled;
  // The owner's own wait is ready at once, so taking the mutex again cannot block on itself.
  if (Same(s.owner, CurrentOwner())) return WaitState::kSignalled;
  switch (OwnerLiveness(s.owner)) {
    case Liveness::kGone:
      return WaitState::kAbandoned;
    case Liveness::kUnknown:
      // A wait probes again and again, so the same unknown owner is reported once and not on each
      // round.
      if (!Same(reported_, s.owner)) OwnerUnknown(s.owner);
      reported_ = s.owner;
      return WaitState::kBusy;
    default:
      return WaitState::kBusy;
  }
}

// Must run under the same lock as the Probe that found the mutex ready, since it overwrites a dead
// or missing owner without checking again.
void MutexObject::Take() {
  MutexState& s = *state_;
  OwnerId me = CurrentOwner();
  if (s.owner.tid != 0 && Same(s.owner, me)) {
    // Only the first take reaches NoteOwned. Two takes and two releases give counts 1, 2, 1, 0,
    // and the thread's list changes at the first and the last.
    ++s.count;
    return;
  }
  s.owner = me;
  s.count = 1;
  s.abandoned = 0;
  NoteOwned(shared_from_this());
}

DWORD MutexObject::Release() {
  {
    DomainLock lock(domain_);
    MutexState& s = *state_;
    if (s.owner.tid == 0 || !Same(s.owner, CurrentOwner())) return ERROR_NOT_OWNER;
    if (--s.count > 0) return ERROR_SUCCESS;
    s.owner = {};
    domain_.Changed();
  }
  // Runs after the lock's scope, because it drops the list's reference to this object while the
  // lock works on the object's domain.
  NoteReleased(this);
  return ERROR_SUCCESS;
}

// Gives the mutex up whatever its count, and marks it so that the next Probe reports abandonment.
// The thread's list is left alone: AbandonOwnedMutexes has already emptied it.
void MutexObject::AbandonByCurrentThread() {
  DomainLock lock(domain_);
  MutexState& s = *state_;
  if (s.owner.tid == 0 || !Same(s.owner, CurrentOwner())) return;
  s.owner = {};
  s.count = 0;
  s.abandoned = 1;
  domain_.Changed();
}

void EventObject::Set(bool signalled) {
  DomainLock lock(domain_);
  state_->signalled = signalled ? 1 : 0;
  // Only setting can let a wait succeed, so a reset wakes nobody.
  if (signalled) domain_.Changed();
}

namespace {

HANDLE Publish(const NamedResult& r) {
  if (!r.object) {
    SetLastError(r.error);
    return nullptr;
  }
  HANDLE h = InsertHandle(r.object);
  // Set after the handle is inserted, and on success too: a valid handle with ERROR_ALREADY_EXISTS
  // tells the caller its initial state was not applied to a new object.
  SetLastError(r.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE PublishOpened(const NamedResult& r) {
  if (!r.object) {
    SetLastError(r.error);
    return nullptr;
  }
  return InsertHandle(r.object);
}

bool Named(LPCWSTR name) { return name && *name; }

template <class T>
std::shared_ptr<T> Lookup(HANDLE h) {
  auto object = LookupHandleAs<T>(h);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace
}  // namespace platform::sync

using namespace platform::sync;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  if (Named(lpName)) return Publish(OpenNamedMutex(lpName, true, bInitialOwner != FALSE));
  auto mutex = std::make_shared<LocalMutex>();
  if (bInitialOwner) {
    // Take needs the domain locked even here, where no other thread can have the mutex yet because
    // it has no handle.
    DomainLock lock(mutex->Domain());
    mutex->Take();
  }
  return Publish({mutex, ERROR_SUCCESS, false});
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return PublishOpened(OpenNamedMutex(lpName, false, false));
}

BOOL ReleaseMutex(HANDLE hMutex) {
  auto mutex = Lookup<MutexObject>(hMutex);
  if (!mutex) return FALSE;
  DWORD error = mutex->Release();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  using platform::ObjectFaults;
  const DWORD injected = lpName ? ObjectFaults::CreateError(lpName) : ObjectFaults::TakeCreate(ObjectFaults::Create::kUnnamedEvent);
  // An injected error ends the call before an event is made, through the same path as a real
  // failure.
  if (injected) return Publish({nullptr, injected, false});
  if (Named(lpName)) return Publish(OpenNamedEvent(lpName, true, bManualReset != FALSE, bInitialState != FALSE));
  return Publish({std::make_shared<LocalEvent>(bManualReset != FALSE, bInitialState != FALSE), ERROR_SUCCESS, false});
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return PublishOpened(OpenNamedEvent(lpName, false, false, false));
}

BOOL SetEvent(HANDLE hEvent) {
  auto event = Lookup<EventObject>(hEvent);
  if (!event) return FALSE;
  event->Set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE hEvent) {
  auto event = Lookup<EventObject>(hEvent);
  if (!event) return FALSE;
  event->Set(false);
  return TRUE;
}
