// The one platform clock behind Sleep, GetTickCount and every time-out.
//
// It is an accelerated clock: platform time runs `scale` times faster than
// real time, uniformly, for every thread. Real mode is scale 1. Fast mode
// (tests, benches) keeps the product's own values (a 10 s mutex wait) while
// they cost scale-times less real time. See platform/README.md for why this
// cannot make a test pass that real time would fail.
#pragma once
#include <chrono>
#include <cstdint>

namespace platform {

class Clock {
 public:
  using RealTime = std::chrono::steady_clock::time_point;

  // Milliseconds of platform time; monotonic, continuous across scale changes.
  static std::uint64_t NowMs();
  static double Scale();
  // Sets the speed-up (>= 1). Also taken from ZEL_CLOCK_SCALE at first use.
  static void SetScale(double scale);
  // Sleeps for ms of platform time.
  static void SleepMs(std::uint64_t ms);
  // The real instant at which ms of platform time from now will have passed.
  static RealTime RealDeadline(std::uint64_t ms);
  // Real duration of ms of platform time.
  static std::chrono::nanoseconds RealDuration(std::uint64_t ms);

  // Real time the calling thread owes for work the bench models (bus
  // transfers, chip operations). It is gathered and slept at once, since
  // every wake-up costs the host CPU that the modelled hardware would not;
  // what is left is slept before the thread blocks on the clock or a wait,
  // and when it ends, so no modelled time is lost or hidden in a wait.
  static void Owe(std::chrono::nanoseconds real);
  // Sleeps what the calling thread owes; false when it owed nothing.
  static bool Settle();
};

// Sets the scale for a scope (tests).
class ScopedClockScale {
 public:
  explicit ScopedClockScale(double scale) : old_(Clock::Scale()) { Clock::SetScale(scale); }
  ~ScopedClockScale() { Clock::SetScale(old_); }
  ScopedClockScale(const ScopedClockScale&) = delete;
  ScopedClockScale& operator=(const ScopedClockScale&) = delete;

 private:
  double old_;
};

}  // namespace platform
