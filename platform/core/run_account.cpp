#include <platform/run_account.h>

#include <platform/clock.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::account {
namespace {

// Constant-initialised and trivially destructible, so they outlive the
// writer below whatever the order of static destruction.
std::atomic<std::uint64_t> g_bus{0}, g_chip{0}, g_wait{0}, g_requests{0}, g_waitBeforeFirst{0};
// Steady-clock nanoseconds of the first request; 0 means none has come yet.
std::atomic<std::int64_t> g_first{0};
std::atomic<const char*> g_timing{"off"};

// Writes the account at exit when ZEL_ACCOUNT names a file.
struct ExitWriter {
  // The clock's state is made first, so it is destroyed after this.
  ExitWriter() { Clock::Scale(); }
  ~ExitWriter() {
    const char* file = std::getenv("ZEL_ACCOUNT");
    if (!file || !*file) return;
    std::ofstream out(file, std::ios::trunc);
    out << Format(Snapshot());
  }
} g_writer;

}  // namespace

void AddBus(std::uint64_t ns) { g_bus.fetch_add(ns, std::memory_order_relaxed); }
void AddChip(std::uint64_t ns) { g_chip.fetch_add(ns, std::memory_order_relaxed); }
thread_local std::uint64_t t_wait = 0;

void AddWait(std::uint64_t ns) {
  g_wait.fetch_add(ns, std::memory_order_relaxed);
  t_wait += ns;
}

std::uint64_t ThreadWaitNs() { return t_wait; }

void NoteRequest() {
  // fetch_add returns the count before the addition, so just the caller that sees 0 goes on.
  if (g_requests.fetch_add(1, std::memory_order_relaxed) != 0) return;
  // With 300 ns waited before the first request and 200 ns after it, g_wait ends at 500 and this
  // stays at 300.
  g_waitBeforeFirst = g_wait.load();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::int64_t unset = 0;
  g_first.compare_exchange_strong(unset, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// Keeps the pointer alone, so the text must live until the exit writer has read it.
void SetTiming(const char* profile) { g_timing.store(profile); }

RunAccount Snapshot() {
  RunAccount a;
  a.busNs = g_bus.load();
  a.chipNs = g_chip.load();
  a.waitNs = g_wait.load();
  a.requests = g_requests.load();
  a.firstRequestNs = g_first.load();
  a.waitBeforeFirstNs = g_waitBeforeFirst.load();
  a.scale = Clock::Scale();
  a.timing = g_timing.load();
  return a;
}

// The timing profile is kept. With g_requests back at 0, the next NoteRequest counts as the first
// again.
void Reset() {
  g_bus = g_chip = g_wait = g_requests = g_waitBeforeFirst = 0;
  g_first = 0;
}

std::string Format(const RunAccount& a) {
  std::ostringstream s;
  s << "bus_ns=" << a.busNs << "\nchip_ns=" << a.chipNs << "\nwait_ns=" << a.waitNs << "\nrequests=" << a.requests
    << "\nfirst_request_ns=" << a.firstRequestNs << "\nwait_before_first_ns=" << a.waitBeforeFirstNs
    << "\nscale=" << a.scale << "\ntiming=" << a.timing << "\n";
  return s.str();
}

std::optional<RunAccount> Parse(const std::string& text) {
  RunAccount a;
  std::istringstream in(text);
  bool any = false;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // An unknown key counts too, so nullopt means that no line held a '='.
    any = true;
    if (key == "bus_ns") a.busNs = std::stoull(value);
    else if (key == "chip_ns") a.chipNs = std::stoull(value);
    else if (key == "wait_ns") a.waitNs = std::stoull(value);
    else if (key == "requests") a.requests = std::stoull(value);
    else if (key == "first_request_ns") a.firstRequestNs = std::stoll(value);
    else if (key == "wait_before_first_ns") a.waitBeforeFirstNs = std::stoull(value);
    else if (key == "scale") a.scale = std::stod(value);
    else if (key == "timing") a.timing = value;
  }
  if (!any) return std::nullopt;
  return a;
}

std::optional<RunAccount> Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return Parse(s.str());
}

}  // namespace platform::account
