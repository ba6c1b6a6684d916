// WaitForSingleObject and WaitForMultipleObjects. A wait locks the domains of
// its objects (in address order), probes, takes what it waited for in the same
// locked step, and otherwise sleeps until a domain's generation moves or the
// time-out, measured on the platform clock, has passed.
#include <platform/clock.h>
#include <platform/object_faults.h>
#include <platform/run_account.h>
#include <win/sync.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "sync_internal.h"

namespace platform::sync {
namespace {

// A wait over several domains sleeps on the first one and looks at the others
// this often.
constexpr std::chrono::milliseconds kMixedPoll{1};

// One wait call. It holds references to its objects throughout, so closing a handle on another
// thread does not destroy an object being waited for.
class Waiter {
 public:
  Waiter(std::vector<std::shared_ptr<Waitable>> objects, bool all) : objects_(std::move(objects)), all_(all) {
    for (auto& o : objects_) domains_.push_back(&o->Domain());
    // One address order for all waits keeps two of them from each holding a domain the other
    // needs. Duplicates go because several objects may share a domain: three unnamed events give
    // one entry, locked once.
    std::sort(domains_.begin(), domains_.end());
    domains_.erase(std::unique(domains_.begin(), domains_.end()), domains_.end());
  }

  DWORD Wait(DWORD ms) {
    std::optional<std::uint64_t> deadline;
    if (ms != INFINITE) deadline = Clock::NowMs() + ms;
    bool settled = false;
    for (;;) {
      std::uint32_t seen = 0;
      std::optional<DWORD> result;
      {
        for (auto* d : domains_) d->Lock();
        result = TryTake();
        // Read under the same lock as the failed probe. A change made between the unlock and the
        // sleep then differs from seen, so the wake-up is not lost.
        seen = domains_.front()->Generation();
        for (auto it = domains_.rbegin(); it != domains_.rend(); ++it) (*it)->Unlock();
      }
      if (result) return *result;
      // About to block: the modelled work before the wait comes first, then
      // the wait's own time.
      if (ms != 0 && !settled && (settled = true, Clock::Settle())) {
        if (deadline) deadline = Clock::NowMs() + ms;
        continue;
      }
      std::chrono::nanoseconds slice = Interval();
      if (deadline) {
        std::uint64_t now = Clock::NowMs();
        // Checked only after a failed probe, so a 0 ms wait still looks once, and an object that
        // becomes ready right at the deadline is taken.
        if (now >= *deadline) {
          account::AddWait(std::uint64_t{ms} * 1000000);
          return WAIT_TIMEOUT;
        }
        // The extra 50 microseconds carry the sleep just past the deadline instead of waking
        // slightly early for another round.
        slice = std::min(slice, Clock::RealDuration(*deadline - now) + std::chrono::microseconds(50));
      }
      domains_.front()->SleepWhile(seen, slice);
    }
  }

 private:
  // Needs every domain locked. All objects are probed before the first is taken, so a wait that
  // fails changes none of them.
  std::optional<DWORD> TryTake() {
    std::vector<WaitState> states;
    states.reserve(objects_.size());
    for (auto& o : objects_) states.push_back(o->Probe());
    auto ready = [](WaitState s) { return s != WaitState::kBusy; };
    if (!all_) {
      // The lowest ready index wins and only that object is taken. With objects 1 and 2 ready the
      // result is WAIT_OBJECT_0 + 1, and object 2 stays as it was.
      auto it = std::find_if(states.begin(), states.end(), ready);
      if (it == states.end()) return std::nullopt;
      auto i = static_cast<DWORD>(it - states.begin());
      objects_[i]->Take();
      return (*it == WaitState::kAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
    }
    if (!std::all_of(states.begin(), states.end(), ready)) return std::nullopt;
    for (auto& o : objects_) o->Take();
    // Uses the states saved before Take, which clears the abandoned mark. Signalled, abandoned,
    // abandoned gives WAIT_ABANDONED_0 + 1, with all three taken.
    auto abandoned = std::find(states.begin(), states.end(), WaitState::kAbandoned);
    if (abandoned == states.end()) return WAIT_OBJECT_0;
    return WAIT_ABANDONED_0 + static_cast<DWORD>(abandoned - states.begin());
  }

  std::chrono::nanoseconds Interval() const {
    if (domains_.size() > 1) return kMixedPoll;
    return domains_.front()->PollInterval();
  }

  std::vector<std::shared_ptr<Waitable>> objects_;
  bool all_;
  std::vector<WaitDomain*> domains_;
};

// Applies to named events alone; 0 means no error is injected.
DWORD InjectedWaitError(const Waitable& object) {
  const auto& errors = ObjectFaults::Get().waitError;
  if (errors.empty()) return 0;
  const auto* event = dynamic_cast<const EventObject*>(&object);
  if (!event || event->Name().empty()) return 0;
  auto it = errors.find(std::wstring(event->Name()));
  return it == errors.end() ? 0 : it->second;
}

DWORD Fail(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

}  // namespace
}  // namespace platform::sync

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  using namespace platform;
  // At least one object is needed, since Waiter uses the first domain without checking.
  if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || !lpHandles) return sync::Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < nCount; ++i) {
    auto object = LookupHandleAs<Waitable>(lpHandles[i]);
    // One bad handle fails the whole call before anything is locked or taken.
    if (!object) return sync::Fail(ERROR_INVALID_HANDLE);
    if (DWORD injected = sync::InjectedWaitError(*object)) return sync::Fail(injected);
    objects.push_back(std::move(object));
  }
  return sync::Waiter(std::move(objects), bWaitAll != FALSE).Wait(dwMilliseconds);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}
