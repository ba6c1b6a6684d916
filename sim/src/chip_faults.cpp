// The chip's fault list and knobs, and the bus hook that applies them.
#include <sim/chip_faults.h>

#include <map>
#include <utility>
#include <mutex>
#include <vector>

#include <sim/bench.h>
#include <sim/chip_model.h>
#include <sim/usb_device.h>

namespace sim {

namespace {

struct DeviceFaults {
  std::vector<ChipFault> faults;
  std::optional<std::uint16_t> dcsLimit;
  std::optional<std::array<std::uint8_t, 8>> identity;
  std::optional<std::uint8_t> status;  // for the chip to take at its next request
};

struct State {
  std::mutex m;
  std::map<std::string, DeviceFaults> devices;  // bench|device
};
State& S() {
  static State* s = new State;
  return *s;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

bool Matches(const ChipFault& f, const ChipRequestInfo& info) {
  using R = ChipFault::Request;
  if (f.request != R::kAny && f.request != info.request) return false;
  // A command's block is only seen by the chip: the bus hook leaves faults
  // that need it to the chip's own check.
  const bool needsBlock = info.request == R::kCommand && (f.opcode || f.address);
  if (needsBlock != info.commandKnown && info.request == R::kCommand) return false;
  if (f.opcode && info.opcode != f.opcode) return false;
  if (f.address && !(*f.address >= info.first && *f.address < info.end)) return false;
  return true;
}

ChipRequestInfo Describe(const ControlRequest& rq) {
  using R = ChipFault::Request;
  ChipRequestInfo info;
  const SetupPacket& s = rq.setup;
  const std::uint8_t type = s.bmRequestType & 0x7F;
  if ((type & 0x60) == 0x40) {
    info.request = R::kVendor;
    return info;
  }
  if (type != 0x21) return info;
  const std::uint8_t selector = static_cast<std::uint8_t>(s.wValue >> 8);
  if (selector == xu::kCommandControl) {
    info.request = s.In() ? R::kStatus : R::kCommand;
    return info;
  }
  if (selector != xu::kDataControl) return info;
  if (s.bRequest == xu::kGetLen) {
    info.request = R::kGetLen;
    return info;
  }
  info.request = s.In() ? R::kDataIn : R::kDataOut;
  if (auto chip = FindChipModel(rq.device)) {
    const ChipModel::Pending p = chip->PendingPhase();
    if (p.active) {
      info.opcode = p.command.opcode;
      const std::uint32_t left = p.command.length - p.position;
      info.first = p.command.address + p.position;
      info.end = info.first + std::min<std::uint32_t>(left, s.wLength);
    }
  }
  return info;
}

FaultAction Apply(const std::string& device, const ChipFault& f) {
  // The chip may not exist yet (its first request is the failing one).
  if (f.status) {
    std::lock_guard lock(S().m);
    S().devices[Key(device)].status = f.status;
  }
  FaultAction a;
  switch (f.effect) {
    case ChipFault::Effect::kWindowsError:
      a.kind = FaultAction::Kind::kFailIoctl;
      a.error = f.error;
      break;
    case ChipFault::Effect::kStall:
      a.kind = FaultAction::Kind::kUrbStatus;
      a.urbStatus = usbd::kStallPid;
      break;
    case ChipFault::Effect::kTimeout:
      a.kind = FaultAction::Kind::kLatency;
      a.latencyMs = f.stallMs;
      break;
    case ChipFault::Effect::kUnplug:
      a.kind = FaultAction::Kind::kUnplug;
      break;
  }
  return a;
}

}  // namespace

void ChipFaults::Add(const std::string& device, const ChipFault& fault) {
  {
    std::lock_guard lock(S().m);
    S().devices[Key(device)].faults.push_back(fault);
  }
  UsbBus::Get().SetFaultHook(device, [device](const ControlRequest& rq) {
    const auto f = Take(device, Describe(rq));
    return f ? Apply(device, *f) : FaultAction{};
  });
}

void ChipFaults::Clear(const std::string& device) {
  std::lock_guard lock(S().m);
  if (device.empty()) {
    const std::string prefix = Key("");
    std::erase_if(S().devices, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
    return;
  }
  S().devices.erase(Key(device));
}

std::uint32_t ChipFaults::Pending(const std::string& device) {
  std::lock_guard lock(S().m);
  std::uint32_t n = 0;
  for (const ChipFault& f : S().devices[Key(device)].faults) n += f.count;
  return n;
}

std::optional<ChipFault> ChipFaults::Take(const std::string& device, const ChipRequestInfo& info) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  if (it == S().devices.end()) return std::nullopt;
  auto& faults = it->second.faults;
  for (auto f = faults.begin(); f != faults.end(); ++f) {
    if (!Matches(*f, info)) continue;
    if (f->skip) {
      --f->skip;
      return std::nullopt;
    }
    ChipFault taken = *f;
    if (--f->count == 0) faults.erase(f);
    return taken;
  }
  return std::nullopt;
}

std::optional<std::uint8_t> ChipFaults::TakeStatus(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  if (it == S().devices.end()) return std::nullopt;
  return std::exchange(it->second.status, std::nullopt);
}

void ChipFaults::SetDataControlLimit(const std::string& device, std::uint16_t limit) {
  std::lock_guard lock(S().m);
  S().devices[Key(device)].dcsLimit = limit;
}

std::optional<std::uint16_t> ChipFaults::DataControlLimit(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? std::nullopt : it->second.dcsLimit;
}

void ChipFaults::SetIdentity(const std::string& device, const std::array<std::uint8_t, 8>& identity) {
  std::lock_guard lock(S().m);
  S().devices[Key(device)].identity = identity;
}

std::optional<std::array<std::uint8_t, 8>> ChipFaults::Identity(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? std::nullopt : it->second.identity;
}

}  // namespace sim
