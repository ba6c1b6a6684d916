// Timed bench events (plug, unplug, later device-change notices) on the
// platform clock: a delay of 500 ms is 500 ms of platform time.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

class Scheduler {
 public:
  static Scheduler& Get();
  void After(std::uint64_t delayMs, std::function<void()> action);
  // Returns once every event due by now has run (on the scheduler's thread).
  void WaitDue();
  // Events not yet run.
  std::size_t Pending();
};

// Plugs (true) or unplugs a device of the current bench now or after delayMs.
void SetPlugged(const std::string& device, bool plugged, std::uint64_t delayMs = 0);
// Leaves and arrives again at the same place (a reset), now or after delayMs.
void Reenumerate(const std::string& device, std::uint64_t delayMs = 0);

}  // namespace sim
