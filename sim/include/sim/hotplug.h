// The bench's hot-plug source: the device interfaces that arrive and leave
// with every topology change (plug, unplug, a reset's re-enumeration), this
// process's or another's on the same bench, and the faults the notifier can
// be told to make. platform's notifier turns them into WM_DEVICECHANGE.
#pragma once
#include <sim/device_tree.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct InterfaceChange {
  bool arrival = false;    // else a removal
  std::wstring classGuid;  // text form, lower case
  std::wstring path;       // "\\?\..."
};

// Diffs the device tree between topology changes. Every arrival has a new
// DEVINST, so a re-enumeration shows as a removal and an arrival of the same
// path even when both happened between two looks.
class InterfaceWatch {
 public:
  // The changes since the last call, removals first; the first call, and the
  // first after the process switched benches, take a baseline and report none.
  std::vector<InterfaceChange> Poll();

 private:
  using Key = std::pair<std::uint32_t, std::wstring>;  // devinst, path
  std::filesystem::path bench_;
  std::shared_ptr<const Topology> topology_;
  std::map<Key, std::wstring> interfaces_;  // -> class
};

// With SetupFaults::phantomIds, the id a removed node had when this process's
// watch last saw it (as a phantom devnode keeps it); none otherwise.
std::optional<std::wstring> PhantomInstanceId(std::uint32_t devinst);

// Faults of the notifier and of the registrations. Process-local, safe from
// any thread; Reset() clears them.
class HotPlugFaults {
 public:
  enum class Shape {
    kIntact,
    kOtherClass,    // the interface broadcast names `otherClass`
    kVolume,        // a DBT_DEVTYP_VOLUME block instead
    kShortSize,     // dbcc_size shorter than the header and the class GUID
    kUnterminated,  // the name fills dbcc_size with no terminator
  };
  struct Knobs {
    // RegisterDeviceNotificationW fails with this error, by class GUID text
    // (lower case); under L"" for every class.
    std::map<std::wstring, std::uint32_t> registerError;
    std::uint32_t dropArrivals = 0;  // the next N arrivals are not told
    std::uint32_t dropRemovals = 0;
    std::uint64_t arrivalDelayMs = 0;  // told this much later (platform time)
    std::uint64_t removalDelayMs = 0;
    std::deque<Shape> shapes;  // the shapes of the next interface broadcasts, one each
    std::wstring otherClass = guids::kUsbDevice;
  };
  static void Set(Knobs knobs);
  static Knobs Get();
  static void Reset();

  // The notifier's side.
  static std::uint32_t RegisterError(const std::wstring& classGuid);
  // Whether this change is dropped; else its delay.
  static bool TakeDrop(bool arrival, std::uint64_t& delayMs);
  static Shape TakeShape();
};

}  // namespace sim
