// The chip's resets: leave the bus, come back at the same place (or where a
// knob says) with a new device instance and PDO name, in the mode the reset
// asked for.
#include <sim/chip_reset.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include <sim/bench.h>
#include <sim/scheduler.h>
#include <sim/state_file.h>
#include <sim/usb_device.h>
#include <sim/usb_topology.h>
#include <win/errors.h>

namespace sim {

namespace {

// Plays out a chip reset: Start counts it, saves the mode the chip comes back in and schedules the
// unplug, the replug and, if a knob asks, a later PDO change. Knobs and counters sit in a
// process-wide registry keyed by bench folder and device, behind one mutex, while the mode is kept
// in a file. Set also installs a bus hook when a knob makes requests fail; the hook spends the
// counters that Set and Start fill.
struct State {
  ResetKnobs knobs;
  std::uint32_t resets = 0;
  std::uint32_t notReadyLeft = 0;
  std::uint32_t notConnectedLeft = 0;
};

struct Registry {
  std::mutex m;
  std::map<std::string, State> devices;  // bench|device
};
Registry& R() {
  static Registry* r = new Registry;
  return *r;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

constexpr std::uint32_t kCmdUpdate = 7, kCmdNewCode = 8, kCmdBoot = 9;
constexpr std::uint8_t kFirstGenReset = 0x01, kFirstGenStatus = 0x06;
constexpr std::uint8_t kResetFirst = 0x20, kResetLast = 0x22;

bool IsVendorReset(const SetupPacket& s) {
  if ((s.bmRequestType & 0xE0) != 0x40 || s.In()) return false;
  return s.bRequest == kFirstGenReset || (s.bRequest >= kResetFirst && s.bRequest <= kResetLast);
}
// The mode lives in the device's bench folder: a chip reset into its code in
// one run still runs that code in the next. No file: as shipped.
constexpr const char* kModeFile = "mode.txt";
constexpr struct {
  ChipMode mode;
  const char* text;
} kModeNames[] = {{ChipMode::kShipped, "shipped"}, {ChipMode::kRom, "rom"}, {ChipMode::kCode, "code"},
                   {ChipMode::kOtpCode, "otp"}};

std::filesystem::path ModeFile(const std::string& device) { return DeviceStateDir(device) / kModeFile; }

ChipMode LoadMode(const std::string& device) {
  std::ifstream in(ModeFile(device));
  std::string text;
  in >> text;
  // A missing file leaves the text empty, which like an unknown word matches no name and falls
  // through to shipped.
  for (const auto& n : kModeNames)
    if (text == n.text) return n.mode;
  return ChipMode::kShipped;
}

void SaveMode(const std::string& device, ChipMode mode) {
  TransactStateFile(ModeFile(device), true, [mode](std::string& text) {
    for (const auto& n : kModeNames)
      if (n.mode == mode) text = std::string(n.text) + "\n";
    return true;
  });
}

void ForgetMode(const std::string& device) {
  // With the error code, removing a file that does not exist is no exception.
  std::error_code ec;
  std::filesystem::remove(ModeFile(device), ec);
}

bool IsReadiness(const SetupPacket& s) { return (s.bmRequestType & 0x60) == 0x40 && s.In() && s.bRequest == kFirstGenStatus; }

FaultAction Fail(std::uint32_t error) {
  FaultAction a;
  a.kind = FaultAction::Kind::kFailIoctl;
  a.error = error;
  return a;
}

// Knobs that make a request fail are a bus hook of the device's own.
void Hook(const std::string& device) {
  // The key is taken now, so the hook keeps counting for this bench even if another one is current
  // when a request arrives.
  const std::string key = Key(device);
  UsbBus::Get().SetFaultHook(device, [key](const ControlRequest& rq) {
    std::lock_guard lock(R().m);
    // After a Clear this creates a default state with zero counters, so a hook still installed
    // fails nothing.
    State& s = R().devices[key];
    if (IsVendorReset(rq.setup)) {
      // The countdown comes before the fixed error: with resetNotReady 2 and resetError set, two
      // resets fail as not ready and later ones with resetError.
      if (s.notReadyLeft) {
        --s.notReadyLeft;
        return Fail(ERROR_NOT_READY);
      }
      if (s.knobs.resetError) return Fail(s.knobs.resetError);
    }
    if (IsReadiness(rq.setup) && s.notConnectedLeft) {
      --s.notConnectedLeft;
      return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    return FaultAction{};
  });
}

void OnBench(const std::filesystem::path& bench, const std::function<void(Topology&)>& change) {
  // A scheduled step that fires after the bench has changed must not touch the new bench's
  // topology.
  if (Bench::Current().Folder() == bench) Topology::Update(change);
}

}  // namespace

void ChipResets::Set(const std::string& device, ResetKnobs knobs) {
  // Worked out before the knobs are moved into the registry.
  const bool hook = knobs.resetNotReady || knobs.resetError || knobs.notConnected;
  {
    std::lock_guard lock(R().m);
    State& s = R().devices[Key(device)];
    // This counter is armed at once; the one for notConnected waits until Start has brought the
    // device back.
    s.notReadyLeft = knobs.resetNotReady;
    s.knobs = std::move(knobs);
  }
  if (hook) Hook(device);
}

ResetKnobs ChipResets::Get(const std::string& device) {
  std::lock_guard lock(R().m);
  return R().devices[Key(device)].knobs;
}

void ChipResets::Clear(const std::string& device) {
  std::lock_guard lock(R().m);
  if (!device.empty()) {
    R().devices.erase(Key(device));
    ForgetMode(device);
    return;
  }
  const std::string prefix = Key("");
  std::erase_if(R().devices, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const auto& d : std::filesystem::directory_iterator(DeviceStateDir(""), ec))
    ForgetMode(d.path().filename().string());
}

ChipMode ChipResets::Mode(const std::string& device) { return LoadMode(device); }

bool ChipResets::VendorRequestsOff(const std::string& device) {
  {
    // The inner scope releases the mutex before the mode file is read.
    std::lock_guard lock(R().m);
    if (!R().devices[Key(device)].knobs.romWithoutVendorRequests) return false;
  }
  return LoadMode(device) == ChipMode::kRom;
}

std::uint32_t ChipResets::Count(const std::string& device) {
  std::lock_guard lock(R().m);
  return R().devices[Key(device)].resets;
}

void ChipResets::Start(const std::string& device, std::uint32_t command, std::uint32_t argument, bool codeValid,
                       ChipMode code) {
  ResetKnobs knobs;
  {
    std::lock_guard lock(R().m);
    State& s = R().devices[Key(device)];
    ++s.resets;
    knobs = s.knobs;
  }
  SaveMode(device, (command == kCmdNewCode || command == kCmdBoot) && codeValid ? code : ChipMode::kRom);
  // A fast reset switches to update mode without leaving the bus.
  const bool fast = command == kCmdUpdate && (argument == 2 || argument == 5);
  if (fast && !knobs.fastDisconnect) return;

  const auto bench = Bench::Current().Folder();
  Scheduler::Get().After(knobs.leaveMs, [bench, device, onLeave = knobs.onLeave] {
    OnBench(bench, [&](Topology& t) {
      DeviceSpec* d = t.FindDevice(device);
      if (d && d->plugged) {
        t.Unplug(*d);
        d->away = true;
      }
    });
    if (onLeave) onLeave();
  });
  if (knobs.neverBack) return;
  const std::string key = Key(device);
  Scheduler::Get().After(knobs.leaveMs + knobs.backMs, [bench, device, key, knobs] {
    OnBench(bench, [&](Topology& t) {
      // Unplugged or plugged by hand meanwhile: that holds.
      DeviceSpec* d = t.FindDevice(device);
      if (!d || !d->away) return;
      d->away = false;
      const std::uint32_t oldPdo = d->pdo;
      if (knobs.backAtPort) d->port = knobs.backAtPort;
      t.Plug(*d);
      if (knobs.oldPdoMs) d->pdo = oldPdo;
    });
    {
      std::lock_guard lock(R().m);
      R().devices[key].notConnectedLeft = knobs.notConnected;
    }
  });
  if (!knobs.oldPdoMs) return;
  Scheduler::Get().After(knobs.leaveMs + knobs.backMs + knobs.oldPdoMs, [bench, device] {
    OnBench(bench, [&](Topology& t) {
      if (DeviceSpec* d = t.FindDevice(device)) {
        d->pdo = t.nextPdo;
        t.nextPdo += 3;
      }
    });
  });
}

}  // namespace sim
