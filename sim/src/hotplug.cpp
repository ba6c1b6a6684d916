#include <sim/bench.h>
#include <sim/hotplug.h>
#include <sim/setup_faults.h>

#include <mutex>

namespace sim {
namespace {

std::mutex& FaultLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}
HotPlugFaults::Knobs& Live() {
  static auto* k = new HotPlugFaults::Knobs;
  return *k;
}

struct Phantoms {
  std::mutex m;
  std::map<std::pair<std::filesystem::path, std::uint32_t>, std::wstring> ids;  // bench, devinst
};
Phantoms& P() {
  static auto* p = new Phantoms;
  return *p;
}

void Remember(const std::filesystem::path& bench, const DeviceTree& tree) {
  std::lock_guard lock(P().m);
  for (const DevNode& n : tree.Nodes()) P().ids[{bench, n.devinst}] = n.instanceId;
}

}  // namespace

std::vector<InterfaceChange> InterfaceWatch::Poll() {
  std::vector<InterfaceChange> changes;
  const std::filesystem::path bench = Bench::Current().Folder();
  std::shared_ptr<const Topology> topology = Topology::Current();
  if (bench == bench_ && topology == topology_) return changes;
  const bool baseline = bench != bench_;
  bench_ = bench;
  topology_ = topology;

  const DeviceTree tree = DeviceTree::From(*topology);
  Remember(bench, tree);
  std::map<Key, std::wstring> now;
  for (const DevNode& n : tree.Nodes())
    for (const DeviceInterface& i : n.interfaces) now[{n.devinst, i.path}] = i.classGuid;
  if (!baseline) {
    for (const auto& [key, cls] : interfaces_)
      if (!now.count(key)) changes.push_back({false, cls, key.second});
    for (const auto& [key, cls] : now)
      if (!interfaces_.count(key)) changes.push_back({true, cls, key.second});
  }
  interfaces_ = std::move(now);
  return changes;
}

std::optional<std::wstring> PhantomInstanceId(std::uint32_t devinst) {
  if (!SetupFaults::Get().phantomIds) return std::nullopt;
  std::lock_guard lock(P().m);
  auto it = P().ids.find({Bench::Current().Folder(), devinst});
  if (it == P().ids.end()) return std::nullopt;
  return it->second;
}

void HotPlugFaults::Set(HotPlugFaults::Knobs knobs) {
  std::lock_guard lock(FaultLock());
  Live() = std::move(knobs);
}

HotPlugFaults::Knobs HotPlugFaults::Get() {
  std::lock_guard lock(FaultLock());
  return Live();
}

void HotPlugFaults::Reset() { Set({}); }

std::uint32_t HotPlugFaults::RegisterError(const std::wstring& classGuid) {
  std::lock_guard lock(FaultLock());
  const auto& errors = Live().registerError;
  for (const std::wstring& key : {classGuid, std::wstring()})
    if (auto it = errors.find(key); it != errors.end()) return it->second;
  return 0;
}

bool HotPlugFaults::TakeDrop(bool arrival, std::uint64_t& delayMs) {
  std::lock_guard lock(FaultLock());
  auto& k = Live();
  std::uint32_t& drops = arrival ? k.dropArrivals : k.dropRemovals;
  delayMs = arrival ? k.arrivalDelayMs : k.removalDelayMs;
  if (!drops) return false;
  --drops;
  return true;
}

HotPlugFaults::Shape HotPlugFaults::TakeShape() {
  std::lock_guard lock(FaultLock());
  auto& shapes = Live().shapes;
  if (shapes.empty()) return Shape::kIntact;
  const Shape s = shapes.front();
  shapes.pop_front();
  return s;
}

}  // namespace sim
