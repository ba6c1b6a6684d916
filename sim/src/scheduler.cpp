#include <sim/bench.h>
#include <sim/scheduler.h>
#include <sim/usb_topology.h>

#include <platform/clock.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace sim {
namespace {

struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::multimap<platform::Clock::RealTime, std::function<void()>> events;
  bool started = false;
  bool running = false;  // an action is running now

  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      if (events.empty()) {
        cv.wait(lock);
        continue;
      }
      const auto when = events.begin()->first;
      if (std::chrono::steady_clock::now() < when) {
        cv.wait_until(lock, when);
        continue;
      }
      auto action = std::move(events.begin()->second);
      events.erase(events.begin());
      running = true;
      lock.unlock();
      action();
      lock.lock();
      running = false;
      cv.notify_all();
    }
  }
};

Queue& Q() {
  static Queue* q = new Queue;  // its thread runs until the process ends
  return *q;
}

// Runs a topology change on the bench that was current when it was scheduled.
void OnBench(const std::filesystem::path& bench, const std::function<void(Topology&)>& change) {
  const bool same = Bench::Current().Folder() == bench;
  if (same) Topology::Update(change);
}

}  // namespace

Scheduler& Scheduler::Get() {
  static Scheduler s;
  return s;
}

void Scheduler::After(std::uint64_t delayMs, std::function<void()> action) {
  Queue& q = Q();
  std::lock_guard lock(q.m);
  if (!q.started) {
    q.started = true;
    std::thread([&q] { q.Run(); }).detach();
  }
  q.events.emplace(platform::Clock::RealDeadline(delayMs), std::move(action));
  q.cv.notify_all();
}

void Scheduler::WaitDue() {
  Queue& q = Q();
  const auto now = std::chrono::steady_clock::now();
  std::unique_lock lock(q.m);
  q.cv.wait(lock, [&] { return !q.running && (q.events.empty() || q.events.begin()->first > now); });
}

// An action that is already running is no longer counted.
std::size_t Scheduler::Pending() {
  std::lock_guard lock(Q().m);
  return Q().events.size();
}

void SetPlugged(const std::string& device, bool plugged, std::uint64_t delayMs) {
  auto change = [device, plugged](Topology& t) {
    if (DeviceSpec* d = t.FindDevice(device)) t.SetPlugged(*d, plugged);
  };
  if (!delayMs) return Topology::Update(change);
  auto bench = Bench::Current().Folder();
  Scheduler::Get().After(delayMs, [bench, change] { OnBench(bench, change); });
}

void Reenumerate(const std::string& device, std::uint64_t delayMs) {
  auto change = [device](Topology& t) {
    if (DeviceSpec* d = t.FindDevice(device)) t.Reenumerate(*d);
  };
  if (!delayMs) return Topology::Update(change);
  auto bench = Bench::Current().Folder();
  Scheduler::Get().After(delayMs, [bench, change] { OnBench(bench, change); });
}

}  // namespace sim
