#include <sim/bench.h>

#include <sim/timing.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace sim {
namespace {

// A bench object lives as long as the process: the scheduler's thread or a
// caller holding Current() may still use one while the process exits or
// after Use() has switched to another.
std::mutex& Mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::atomic<Bench*> g_current{nullptr};
std::vector<Bench*>& Kept() {
  static auto* kept = new std::vector<Bench*>;
  return *kept;
}
Bench* Keep(Bench* b) {
  Kept().push_back(b);
  return b;
}

}  // namespace

std::filesystem::path Bench::DefaultFolder() {
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "tarvolin" / "bench";
  const char* home = std::getenv("HOME");
  std::filesystem::path base = home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
  return base / ".local" / "state" / "tarvolin" / "bench";
}

Bench::Bench(std::filesystem::path folder) : folder_(std::filesystem::absolute(folder)) { Create(); }

void Bench::Create() {
  std::filesystem::create_directories(folder_);
  std::filesystem::create_directories(SystemDrive() / "Windows" / "System32" / "drivers");
  std::filesystem::create_directories(SystemDrive() / "Windows" / "SysWOW64" / "drivers");
  std::filesystem::create_directories(SystemDrive() / "Windows" / "Temp");
  std::filesystem::create_directories(ObjectsDir());
}

Bench& Bench::Current() {
  if (Bench* b = g_current.load(std::memory_order_acquire)) return *b;
  std::lock_guard lock(Mutex());
  if (!g_current.load()) {
    const char* env = std::getenv("ZEL_BENCH");
    g_current.store(Keep(new Bench(env && *env ? std::filesystem::path(env) : DefaultFolder())),
                    std::memory_order_release);
  }
  return *g_current.load();
}

void Bench::Use(const std::filesystem::path& folder) {
  std::lock_guard lock(Mutex());
  g_current.store(Keep(new Bench(folder)), std::memory_order_release);  // the old one stays (see above)
  Timing::Reload();  // another bench, perhaps another setting
}

}  // namespace sim
