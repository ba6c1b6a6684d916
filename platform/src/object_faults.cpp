#include <platform/object_faults.h>

namespace platform {

ObjectFaults& ObjectFaults::Get() {
  static ObjectFaults* f = new ObjectFaults;
  return *f;
}

void ObjectFaults::Reset() { Get() = ObjectFaults{}; }

DWORD ObjectFaults::CreateError(LPCWSTR name) {
  if (!name) return 0;
  const auto& errors = Get().createError;
  auto it = errors.find(name);
  return it == errors.end() ? 0 : it->second;
}

}  // namespace platform
