#include <sim/create_faults.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace sim {
namespace {

struct Pending {
  CreateFaults::Kind kind;
  std::uint32_t error;
  int skip;
};

std::mutex g_m;
std::vector<Pending> g_faults;
std::atomic<bool> g_any{false};  // the common case costs one load

}  // namespace

void CreateFaults::Fail(Kind kind, std::uint32_t error, int skip) {
  std::lock_guard lock(g_m);
  g_faults.push_back({kind, error, skip});
  g_any = true;
}

std::uint32_t CreateFaults::Take(Kind kind) {
  if (!g_any) return 0;
  std::lock_guard lock(g_m);
  for (auto it = g_faults.begin(); it != g_faults.end(); ++it) {
    if (it->kind != kind) continue;
    if (it->skip-- > 0) return 0;
    const std::uint32_t error = it->error;
    g_faults.erase(it);
    g_any = !g_faults.empty();
    return error;
  }
  return 0;
}

void CreateFaults::Clear() {
  std::lock_guard lock(g_m);
  g_faults.clear();
  g_any = false;
}

}  // namespace sim
