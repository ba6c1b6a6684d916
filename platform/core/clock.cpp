/*
 * Keeps a platform time that runs at a multiple of real time, measured from an anchor that pairs a
 * real instant with a platform millisecond count. Reading the clock multiplies elapsed real time
 * by the scale; waits divide by it to get back to real durations. One mutex guards anchor and
 * scale.
 */
#include <platform/clock.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct State {
  std::mutex m;
  double scale = 1.0;
  Clock::RealTime anchorReal = std::chrono::steady_clock::now();
  double anchorMs = 0;  // platform ms at anchorReal
  State() {
    // Start where a machine's uptime would be, so tick counts look plausible.
    anchorMs = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(anchorReal.time_since_epoch()).count());
    if (const char* env = std::getenv("ZEL_CLOCK_SCALE")) {
      // Text that is not a number yields 0, fails the test and leaves the scale at 1.
      double s = std::atof(env);
      if (s >= 1.0) scale = s;
    }
  }
};

State& St() {
  static State s;
  return s;
}

// The caller holds the mutex. At scale 10, 50 real ms after the anchor add 500 ms.
double NowLocked(State& s, Clock::RealTime now) {
  return s.anchorMs + std::chrono::duration<double, std::milli>(now - s.anchorReal).count() * s.scale;
}

}  // namespace

std::uint64_t Clock::NowMs() {
  State& s = St();
  std::lock_guard lock(s.m);
  return static_cast<std::uint64_t>(NowLocked(s, std::chrono::steady_clock::now()));
}

double Clock::Scale() {
  State& s = St();
  std::lock_guard lock(s.m);
  return s.scale;
}

void Clock::SetScale(double scale) {
  if (scale < 1.0) scale = 1.0;
  State& s = St();
  std::lock_guard lock(s.m);
  auto now = std::chrono::steady_clock::now();
  // Moves the anchor to the present under the old scale first; otherwise the new scale would apply
  // to time already past and the clock would jump.
  s.anchorMs = NowLocked(s, now);
  s.anchorReal = now;
  s.scale = scale;
}

std::chrono::nanoseconds Clock::RealDuration(std::uint64_t ms) {
  double scale = Scale();
  // 5000 platform ms at scale 10 become 500,000,000 ns, half a real second.
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(ms) * 1e6 / scale));
}

Clock::RealTime Clock::RealDeadline(std::uint64_t ms) { return std::chrono::steady_clock::now() + RealDuration(ms); }

void Clock::SleepMs(std::uint64_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_until(RealDeadline(ms));
}

}  // namespace platform
