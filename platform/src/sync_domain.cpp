// Wait domains: a lock plus a generation word that sleepers wait on with a
// futex. The word may sit in memory shared between processes, so the futex
// calls are the process-shared kind.
#include <platform/kobject.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <mutex>

namespace platform {

void WaitDomain::Changed() {
  generation_->fetch_add(1);
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(generation_), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void WaitDomain::SleepWhile(std::uint32_t seen, std::chrono::nanoseconds max) {
  if (max <= std::chrono::nanoseconds::zero()) return;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(max);
  timespec ts{static_cast<time_t>(secs.count()), static_cast<long>((max - secs).count())};
  // Returns at once if the generation already moved; spurious returns are fine.
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(generation_), FUTEX_WAIT, seen, &ts, nullptr, 0);
}

namespace {

class LocalDomain final : public WaitDomain {
 public:
  LocalDomain() : WaitDomain(&generation_) {}
  void Lock() override { m_.lock(); }
  void Unlock() override { m_.unlock(); }
  std::chrono::nanoseconds PollInterval() const override { return std::chrono::milliseconds(250); }

 private:
  std::mutex m_;
  std::atomic<std::uint32_t> generation_{0};
};

}  // namespace

WaitDomain& LocalWaitDomain() {
  static LocalDomain* d = new LocalDomain;  // outlives threads that end during exit
  return *d;
}

}  // namespace platform
