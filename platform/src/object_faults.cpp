#include <platform/object_faults.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace platform {
namespace {

struct PendingCreate {
  ObjectFaults::Create kind;
  DWORD error;
  int skip;
};

std::mutex g_createLock;
std::vector<PendingCreate> g_creates;
std::atomic<bool> g_anyCreate{false};  // the common case costs one load

}  // namespace

ObjectFaults& ObjectFaults::Get() {
  static ObjectFaults* f = new ObjectFaults;
  return *f;
}

void ObjectFaults::Reset() {
  Get() = ObjectFaults{};
  std::lock_guard lock(g_createLock);
  g_creates.clear();
  g_anyCreate = false;
}

DWORD ObjectFaults::CreateError(LPCWSTR name) {
  if (!name) return 0;
  const auto& errors = Get().createError;
  auto it = errors.find(name);
  return it == errors.end() ? 0 : it->second;
}

void ObjectFaults::FailCreate(Create kind, DWORD error, int skip) {
  std::lock_guard lock(g_createLock);
  g_creates.push_back({kind, error, skip});
  g_anyCreate = true;
}

DWORD ObjectFaults::TakeCreate(Create kind) {
  if (!g_anyCreate) return 0;
  std::lock_guard lock(g_createLock);
  for (auto it = g_creates.begin(); it != g_creates.end(); ++it) {
    if (it->kind != kind) continue;
    if (it->skip-- > 0) return 0;
    const DWORD error = it->error;
    g_creates.erase(it);
    g_anyCreate = !g_creates.empty();
    return error;
  }
  return 0;
}

}  // namespace platform
