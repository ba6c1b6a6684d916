#include <sim/bench.h>

#include <sim/timing.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace sim {
namespace {

std::mutex g_mutex;
std::unique_ptr<Bench> g_current;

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
  std::lock_guard lock(g_mutex);
  if (!g_current) {
    const char* env = std::getenv("ZEL_BENCH");
    g_current = std::make_unique<Bench>(env && *env ? std::filesystem::path(env) : DefaultFolder());
  }
  return *g_current;
}

void Bench::Use(const std::filesystem::path& folder) {
  std::lock_guard lock(g_mutex);
  g_current = std::make_unique<Bench>(folder);
  Timing::Reload();  // another bench, perhaps another setting
}

}  // namespace sim
