#include <platform/clock.h>

#include <algorithm>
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

// A sleep overshoots by tens of microseconds; the next one on the thread is
// shortened by that (up to kMaxCreditNs), so many short costs add up to their
// sum rather than to their count times the scheduler's slack.
constexpr double kGatherNs = 20e6, kMaxCreditNs = 1e6;

struct Owed {
  double ns = 0;  // below zero: paid ahead
  void Pay() {
    if (ns <= 0) return;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::nanoseconds(static_cast<std::int64_t>(ns)));
    ns -= static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    ns = std::max(ns, -kMaxCreditNs);
  }
  ~Owed() { Pay(); }
};
thread_local Owed t_owed;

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

void Clock::Owe(std::chrono::nanoseconds real) {
  t_owed.ns += static_cast<double>(real.count());
  if (t_owed.ns >= kGatherNs) t_owed.Pay();
}

bool Clock::Settle() {
  if (t_owed.ns <= 0) return false;
  t_owed.Pay();
  return true;
}

void Clock::SleepMs(std::uint64_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  Settle();
  std::this_thread::sleep_until(RealDeadline(ms));
}

}  // namespace platform
