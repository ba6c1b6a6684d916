/*
 * Keeps two facts about each simulated kernel service: whether it runs, as a flag file in the
 * bench folder, and how many device handles are open, as RefCount under the service's registry
 * key. Opening a device raises the count and closing lowers it. The close that brings it to zero
 * also completes a stop that was waiting for the handles.
 */
#include <sim/bench.h>
#include <sim/kernel_services.h>
#include <sim/registry_hive.h>
#include <sim/service_table.h>
#include <win/text.h>

#include <cstring>
#include <fstream>

namespace sim {
namespace {

std::filesystem::path FlagPath(const std::string& name) {
  return Bench::Current().Folder() / "services" / (name + ".running");
}

constexpr std::uint32_t kStopped = 1, kStopPending = 3;

std::uint32_t ReadCount(const RegistryHive& hive, const std::wstring& key) {
  const RegistryValue* v = hive.Value(key, L"RefCount");
  std::uint32_t count = 0;
  // A value of the wrong size counts as 0, like a missing one.
  if (v && v->data.size() == sizeof count) std::memcpy(&count, v->data.data(), sizeof count);
  return count;
}

// Returns the count after adding delta (never below 0).
std::uint32_t AdjustCount(const std::string& name, int delta) {
  const std::wstring key = ServiceTable::ServiceKeyPath(win::AnsiToWide(name));
  std::uint32_t count = 0;
  RegistryHive::Update([&](RegistryHive& hive) {
    if (!hive.Find(key)) return false;  // no service, nothing to keep it in
    // A count someone removed stays absent: absent already means nobody holds it.
    if (delta < 0 && !hive.Value(key, L"RefCount")) return false;
    count = ReadCount(hive, key);
    // Stays at 0 on a surplus close; the unsigned count would otherwise wrap to its maximum.
    count = delta < 0 ? (count > 0 ? count - 1 : 0) : count + 1;
    RegistryValue value{4 /* REG_DWORD */, std::vector<std::uint8_t>(sizeof count)};
    std::memcpy(value.data.data(), &count, sizeof count);
    hive.SetValue(key, L"RefCount", std::move(value));
    return true;
  });
  return count;
}

}  // namespace

bool IsKernelServiceRunning(const std::string& name) { return std::filesystem::exists(FlagPath(name)); }

void SetKernelServiceRunning(const std::string& name, bool running) {
  auto path = FlagPath(name);
  std::error_code ec;
  if (running) {
    // Creates the services folder on first use; without it the stream below could not create the
    // file.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path) << "1\n";
  } else {
    std::filesystem::remove(path, ec);
  }
}

void KernelDeviceOpened(const std::string& name) { AdjustCount(name, +1); }

void KernelDeviceClosed(const std::string& name) {
  // The table lock is taken before the hive's, as everywhere.
  ServiceTable::Update([&](ServiceTable& table) {
    // A missing service key or RefCount also yields 0, so a removed count does not hold up a
    // pending stop.
    if (AdjustCount(name, -1) != 0) return false;
    ServiceRecord* r = table.Find(win::AnsiToWide(name));
    // Zero handles alone stop nothing: a service in another state keeps running.
    if (!r || r->state != kStopPending) return false;
    r->state = kStopped;
    SetKernelServiceRunning(name, false);
    table.Settle();
    return true;
  });
}

std::uint32_t KernelDeviceRefCount(const std::string& name) {
  std::uint32_t count = 0;
  RegistryHive::Read([&](const RegistryHive& hive) { count = ReadCount(hive, ServiceTable::ServiceKeyPath(win::AnsiToWide(name))); });
  return count;
}

}  // namespace sim
