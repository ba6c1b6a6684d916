// The chip's fault list and knobs, and the bus hook that applies them.
#include <sim/chip_faults.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <sim/bench.h>
#include <sim/chip_model.h>
#include <sim/scheduler.h>
#include <sim/usb_device.h>
#include <sim/usb_topology.h>

namespace sim {

namespace {

struct Armed {
  ChipFault fault;
  bool logged = false;  // from a plan: its hits go to faults.log
};

// The optional members tell "not set" apart from a set value of 0.
struct DeviceFaults {
  std::vector<Armed> faults;
  std::uint64_t seen = 0;  // requests the bus hook saw
  std::optional<std::uint16_t> dcsLimit;
  std::optional<std::array<std::uint8_t, 8>> identity;
  std::optional<std::uint8_t> status;  // for the chip to take at its next request
};

// m guards the members below. It is not recursive, so Arm, Apply and TakeArmed, which lock it
// themselves, must be called without it.
struct State {
  std::mutex m;
  std::map<std::string, DeviceFaults> devices;  // bench|device
  std::set<std::string> plansLoaded;            // bench folders
  std::string lastLoaded;                       // the latest of them
};
// False until the first fault or knob: the request path then skips the lock
// and the key.
std::atomic<bool> g_any{false};
// Allocated once and not freed, so a thread still running at process exit finds it intact.
State& S() {
  static State* s = new State;
  return *s;
}
// The bench folder is part of the key, so a device "cam" on two benches has two separate sets of
// faults and knobs.
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

// Decides whether a fault applies to a request. A field the fault leaves unset does not narrow the
// match; the fields that are set must agree together.
bool Matches(const ChipFault& f, const ChipRequestInfo& info) {
  using R = ChipFault::Request;
  if (f.request != R::kAny && f.request != info.request) return false;
  // A command's block is only seen by the chip: the bus hook leaves faults
  // that need it to the chip's own check.
  const bool needsBlock = info.request == R::kCommand && (f.opcode || f.address);
  // Splits command faults between the two callers: one without opcode and address matches only
  // while the block is unknown, one with either only once it is known. Without this a single
  // command could use up a fault twice.
  if (needsBlock != info.commandKnown && info.request == R::kCommand) return false;
  if (f.opcode && info.opcode != f.opcode) return false;
  // The range is half open: with first 0x100 and end 0x140, address 0x13F matches and 0x140 does
  // not.
  if (f.address && !(*f.address >= info.first && *f.address < info.end)) return false;
  return true;
}

// Sorts a control request into the kinds that faults are matched by, from the setup packet alone
// where possible. A request that fits no kind keeps the default info.
ChipRequestInfo Describe(const ControlRequest& rq) {
  using R = ChipFault::Request;
  ChipRequestInfo info;
  const SetupPacket& s = rq.setup;
  // Drops the direction bit, so 0x21 and 0xA1 are treated alike here and In() tells them apart
  // later.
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
  // A data phase's setup packet has no memory address, so opcode and range come from the command
  // the chip has pending. Without a chip or a pending command they stay at their defaults.
  if (auto chip = FindChipModel(rq.device)) {
    const ChipModel::Pending p = chip->PendingPhase();
    if (p.active) {
      info.opcode = p.command.opcode;
      // For a command at 0x1000 of length 64 with 32 bytes done, a wLength of 16 gives 0x1020 to
      // 0x1030; a wLength of 64 is cut to the 32 left and ends at 0x1040.
      const std::uint32_t left = p.command.length - p.position;
      info.first = p.command.address + p.position;
      info.end = info.first + std::min<std::uint32_t>(left, s.wLength);
    }
  }
  return info;
}

// Turns a fault already taken from the list into what the bus must do with this request. It locks
// the state only to store the status, so SetPlugged runs without the lock.
FaultAction Apply(const std::string& device, const ChipFault& f) {
  // The chip may not exist yet (its first request is the failing one).
  if (f.status) {
    std::lock_guard lock(S().m);
    // Kept with the device rather than the chip; ChipModel::Control collects it through
    // TakeStatus.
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
      // Scheduled now, it runs after the unplug this request does.
      if (f.backMs) SetPlugged(device, true, std::max<std::uint32_t>(*f.backMs, 1));
      break;
  }
  return a;
}

// Finds the first armed fault that matches and uses up one of its hits, so a request spends one
// fault at most. The bus hook and the chip's own check both come through here.
std::optional<Armed> TakeArmed(const std::string& device, const ChipRequestInfo& info, std::uint64_t* seen) {
  if (!g_any) return std::nullopt;
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  if (it == S().devices.end()) return std::nullopt;
  // Stores the number before the increment, so the first request is 0. The chip's check passes
  // null, which keeps a request from being counted twice.
  if (seen) *seen = it->second.seen++;
  auto& faults = it->second.faults;
  for (auto a = faults.begin(); a != faults.end(); ++a) {
    ChipFault& f = a->fault;
    if (!Matches(f, info)) continue;
    // A skipped request ends the search, so faults armed later are not tried for it. With skip=2
    // and count=1, two matching requests pass, the third takes the fault and it is removed.
    if (f.skip) {
      --f.skip;
      return std::nullopt;
    }
    // Copied before the decrement and the erase: the caller needs it after the entry is gone, and
    // the logged count still includes this hit.
    Armed taken = *a;
    if (--f.count == 0) faults.erase(a);
    return taken;
  }
  return std::nullopt;
}

std::string Hex(const std::array<std::uint8_t, 8>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

void LogHit(const std::string& device, std::uint64_t seen, const ControlRequest& rq, const ChipFault& f) {
  std::ofstream log(DeviceStateDir(device) / "faults.log", std::ios::app);
  log << "request=" << seen << " setup=" << Hex(rq.setup.Bytes()) << " " << ChipFaults::ToText(f) << "\n";
}

// Adds the fault and makes sure the device's bus hook is in place. The inner block releases the
// lock before the call into the bus.
void Arm(const std::string& device, const ChipFault& fault, bool logged) {
  g_any = true;
  {
    std::lock_guard lock(S().m);
    S().devices[Key(device)].faults.push_back({fault, logged});
  }
  // The hook captures only the name and looks the faults up at each request, under the bench
  // current at that time. It therefore also serves faults added later, and does nothing once the
  // list is empty.
  UsbBus::Get().SetFaultHook(device, [device](const ControlRequest& rq) {
    std::uint64_t seen = 0;
    const auto a = TakeArmed(device, Describe(rq), &seen);
    if (!a) return FaultAction{};
    if (a->logged) LogHit(device, seen, rq, a->fault);
    return Apply(device, a->fault);
  });
}

// These words are the text form used by both ToText and FromText; changing one makes plans already
// written unreadable.
const std::pair<ChipFault::Request, const char*> kRequestNames[] = {
    {ChipFault::Request::kAny, "any"},        {ChipFault::Request::kCommand, "command"},
    {ChipFault::Request::kStatus, "status"},  {ChipFault::Request::kDataIn, "data-in"},
    {ChipFault::Request::kDataOut, "data-out"}, {ChipFault::Request::kGetLen, "get-len"},
    {ChipFault::Request::kVendor, "vendor"},
};
const std::pair<ChipFault::Effect, const char*> kEffectNames[] = {
    {ChipFault::Effect::kWindowsError, "error"},
    {ChipFault::Effect::kStall, "stall"},
    {ChipFault::Effect::kTimeout, "timeout"},
    {ChipFault::Effect::kUnplug, "unplug"},
};

template <typename E, size_t N>
const char* NameOf(const std::pair<E, const char*> (&table)[N], E value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  return "?";
}
template <typename E, size_t N>
std::optional<E> ValueOf(const std::pair<E, const char*> (&table)[N], const std::string& name) {
  for (const auto& [v, n] : table)
    if (name == n) return v;
  return std::nullopt;
}

// Base 0 accepts 0x10 as 16 and 010 as 8. Empty text, trailing characters and values above max are
// refused, as is a minus sign, which strtoull would otherwise accept and wrap.
std::optional<std::uint32_t> Number(const std::string& text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (*end || v > max || text[0] == '-') return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

void ChipFaults::Add(const std::string& device, const ChipFault& fault) { Arm(device, fault, false); }

// Drops the knobs, a waiting status and the request count along with the faults. The bus hook
// stays installed and finds nothing to apply.
void ChipFaults::Clear(const std::string& device) {
  std::lock_guard lock(S().m);
  if (device.empty()) {
    // Key("") is the folder followed by "|", so only the current bench's devices match, and not
    // those of a folder whose name merely starts the same.
    const std::string prefix = Key("");
    std::erase_if(S().devices, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
    return;
  }
  S().devices.erase(Key(device));
}

// Adds up the hits still to come: faults with counts 3 and 1 give 4. Requests yet to be skipped
// are not included.
std::uint32_t ChipFaults::Pending(const std::string& device) {
  std::lock_guard lock(S().m);
  std::uint32_t n = 0;
  for (const Armed& a : S().devices[Key(device)].faults) n += a.fault.count;
  return n;
}

// Lets the chip check a command once its block is known; the effect is left to the caller.
std::optional<ChipFault> ChipFaults::Take(const std::string& device, const ChipRequestInfo& info) {
  const auto a = TakeArmed(device, info, nullptr);
  return a ? std::optional<ChipFault>(a->fault) : std::nullopt;
}

// Only appends to the file; nothing is armed until LoadPlans reads it.
void ChipFaults::AddToPlan(const std::string& device, const ChipFault& fault) {
  std::filesystem::create_directories(DeviceStateDir(device));
  std::ofstream plan(DeviceStateDir(device) / "faults.txt", std::ios::app);
  plan << ToText(fault) << "\n";
}

void ChipFaults::ClearPlan(const std::string& device) {
  std::error_code ec;
  std::filesystem::remove(DeviceStateDir(device) / "faults.txt", ec);
  std::filesystem::remove(DeviceStateDir(device) / "faults.log", ec);
}

// Arms the faults written in the current bench's plan files, at most once per bench folder in a
// process.
void ChipFaults::LoadPlans() {
  std::filesystem::path bench;
  {
    std::lock_guard lock(S().m);
    const std::string& folder = Bench::Current().Folder().native();
    if (S().lastLoaded == folder) return;  // the request path: no copy
    S().lastLoaded = folder;
    // Going from bench A to B and back passes the lastLoaded test, but A is already in the set and
    // is not read again.
    if (!S().plansLoaded.insert(folder).second) return;
    // Copied so the lock can be released before the loop, where Arm takes it again.
    bench = folder;
  }
  std::error_code ec;
  // With an error code given, a missing devices folder yields an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(bench / "devices", ec)) {
    const std::filesystem::path file = entry.path() / "faults.txt";
    std::ifstream plan(file);
    if (!plan) continue;
    const std::string device = entry.path().filename().string();
    // A line that does not parse is passed over and the rest of the plan still counts.
    for (std::string line; std::getline(plan, line);)
      if (auto f = FromText(line)) Arm(device, *f, true);
    plan.close();
    // The plan is used once: with the file gone, another process on this bench does not arm the
    // same faults.
    std::filesystem::remove(file, ec);
  }
}

// Writes a line that FromText reads back, such as "request=command opcode=0x82 skip=0 count=1
// effect=stall". Optional fields appear only when set, and error and stall-ms only for the effect
// that uses them.
std::string ChipFaults::ToText(const ChipFault& f) {
  std::ostringstream o;
  o << "request=" << NameOf(kRequestNames, f.request);
  if (f.opcode) o << " opcode=0x" << std::hex << unsigned{*f.opcode} << std::dec;
  if (f.address) o << " address=0x" << std::hex << *f.address << std::dec;
  o << " skip=" << f.skip << " count=" << f.count << " effect=" << NameOf(kEffectNames, f.effect);
  if (f.effect == ChipFault::Effect::kWindowsError) o << " error=" << f.error;
  if (f.status) o << " status=0x" << std::hex << unsigned{*f.status} << std::dec;
  if (f.effect == ChipFault::Effect::kTimeout) o << " stall-ms=" << f.stallMs;
  if (f.backMs) o << " back-ms=" << *f.backMs;
  return o.str();
}

// Takes key=value tokens in any order; a repeated key keeps its last value. An unknown key, a
// token without '=' or a bad number rejects the whole line, so a typing error cannot arm a
// different fault.
std::optional<ChipFault> ChipFaults::FromText(const std::string& line) {
  ChipFault f;
  std::istringstream in(line);
  bool any = false;
  for (std::string token; in >> token;) {
    const auto eq = token.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = token.substr(0, eq), value = token.substr(eq + 1);
    any = true;
    if (key == "request") {
      auto r = ValueOf(kRequestNames, value);
      if (!r) return std::nullopt;
      f.request = *r;
    } else if (key == "effect") {
      auto e = ValueOf(kEffectNames, value);
      if (!e) return std::nullopt;
      f.effect = *e;
    } else {
      const bool byte = key == "opcode" || key == "status";
      const auto n = Number(value, byte ? 0xFF : 0xFFFFFFFFull);
      if (!n) return std::nullopt;
      if (key == "opcode") f.opcode = static_cast<std::uint8_t>(*n);
      else if (key == "status") f.status = static_cast<std::uint8_t>(*n);
      else if (key == "address") f.address = *n;
      else if (key == "skip") f.skip = *n;
      else if (key == "count") f.count = *n;
      else if (key == "error") f.error = *n;
      else if (key == "stall-ms") f.stallMs = *n;
      else if (key == "back-ms") f.backMs = *n;
      else return std::nullopt;
    }
  }
  // An empty line gives no fault. A count of 0 is refused because TakeArmed decrements before it
  // compares with 0, so such a fault would stay armed.
  if (!any || f.count == 0) return std::nullopt;
  return f;
}

std::optional<std::uint8_t> ChipFaults::TakeStatus(const std::string& device) {
  if (!g_any) return std::nullopt;
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  if (it == S().devices.end()) return std::nullopt;
  // The exchange empties the slot, so a forced status is handed out once.
  return std::exchange(it->second.status, std::nullopt);
}

void ChipFaults::SetDataControlLimit(const std::string& device, std::uint16_t limit) {
  // Without this flag DataControlLimit would return early and the knob would have no effect.
  g_any = true;
  std::lock_guard lock(S().m);
  S().devices[Key(device)].dcsLimit = limit;
}

std::optional<std::uint16_t> ChipFaults::DataControlLimit(const std::string& device) {
  if (!g_any) return std::nullopt;
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? std::nullopt : it->second.dcsLimit;
}

void ChipFaults::SetIdentity(const std::string& device, const std::array<std::uint8_t, 8>& identity) {
  g_any = true;
  std::lock_guard lock(S().m);
  S().devices[Key(device)].identity = identity;
}

std::optional<std::array<std::uint8_t, 8>> ChipFaults::Identity(const std::string& device) {
  if (!g_any) return std::nullopt;
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? std::nullopt : it->second.identity;
}

}  // namespace sim
