// The chip's vendor-request front end: requests of type vendor, recipient
// device, told apart by direction and bRequest (40 35 and C0 35 are two
// different requests), decoded into the chip's operations.
#include <sim/bench.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/chip_vendor.h>

#include <map>
#include <mutex>

#include <tv/vendor_constants.h>

namespace sim {

namespace {

enum class Enc { kNone, kData, kSpi };

// Requests that are an operation of the chip's table.
struct Route {
  bool in;
  std::uint8_t request;
  Enc enc;
  std::uint8_t group, opcode;
};
constexpr Route kRoutes[] = {
    {true, 0x25, Enc::kData, 0x00, 0xC2},  {false, 0x24, Enc::kData, 0x00, 0x82},
    {true, 0x2E, Enc::kSpi, 0x02, 0xC2},   {false, 0x2F, Enc::kSpi, 0x02, 0x82},
    {true, 0x30, Enc::kNone, 0x02, 0xC3},  {false, 0x31, Enc::kNone, 0x02, 0x83},
    {false, 0x32, Enc::kNone, 0x02, 0x04}, {false, 0x33, Enc::kData, 0x02, 0x05},
    {false, 0x34, Enc::kNone, 0x02, 0x13}, {true, 0x35, Enc::kData, 0x02, 0xCB},
    {false, 0x36, Enc::kData, 0x02, 0x8B}, {true, 0x37, Enc::kData, 0x02, 0xD1},
    {false, 0x38, Enc::kData, 0x02, 0x91},
};

constexpr std::uint8_t kStatusPiece = 0x07, kStatusByte = 0x06, kFirstGenReset = 0x01;
constexpr std::uint8_t kResetUpdate = 0x20, kResetNewCode = 0x21, kResetBoot = 0x22;
constexpr std::uint8_t kBlockErase = 0x35, kBlockErasePoll = 0x36, kAsync = 0x70;
constexpr std::uint8_t kAsyncStartValue = 5, kAsyncStatusSub = 6;
constexpr std::uint8_t kAsyncPassed = 2;
constexpr std::uint32_t kBlockSize = 0x10000;
constexpr std::uint32_t kVersionPiece = 0x80, kVersionAt = 0x0C, kVersionBytes = 8;
constexpr std::uint32_t kCodeVersionOffset = tv::kCodeVersionOffset;

std::uint32_t DataAddress(const SetupPacket& s) { return ((s.wValue >> 8) & 0x0Fu) << 16 | s.wIndex; }
std::uint32_t SpiAddress(const SetupPacket& s) { return static_cast<std::uint32_t>(s.wValue >> 8) << 16 | s.wIndex; }

struct Knobs {
  std::mutex m;
  std::map<std::string, std::uint32_t> busy;  // bench|device
  std::map<std::string, std::uint32_t> left;  // polls still busy after the last erase
  std::map<std::string, std::uint8_t> async;
};
Knobs& K() {
  static Knobs* k = new Knobs;
  return *k;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

}  // namespace

void ChipVendorKnobs::SetEraseBusyPolls(const std::string& device, std::uint32_t polls) {
  std::lock_guard lock(K().m);
  K().busy[Key(device)] = polls;
}
std::uint32_t ChipVendorKnobs::EraseBusyPolls(const std::string& device) {
  std::lock_guard lock(K().m);
  auto it = K().busy.find(Key(device));
  return it == K().busy.end() ? 0 : it->second;
}
void ChipVendorKnobs::Clear(const std::string& device) {
  std::lock_guard lock(K().m);
  for (auto* m : {&K().busy, &K().left}) {
    if (!device.empty()) {
      m->erase(Key(device));
      continue;
    }
    const std::string prefix = Key("");
    std::erase_if(*m, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
  }
}

ControlHandler::Result ChipModel::VendorRequest(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                                std::vector<std::uint8_t>& in) {
  const bool isIn = setup.In();
  const std::uint8_t rq = setup.bRequest;
  if (ChipResets::VendorRequestsOff(device_)) return Result::kStall;

  // The status area, with the version of the code the chip now runs.
  if (isIn && rq == kStatusPiece) {
    std::vector<std::uint8_t> area = StatusArea();
    const ChipMode mode = ChipResets::Mode(device_);
    std::uint8_t* version = area.data() + kVersionPiece * 8 + kVersionAt;
    if (mode == ChipMode::kRom) std::fill(version, version + kVersionBytes, 0);
    if (mode == ChipMode::kCode) {
      const auto v = Memory(MemoryKind::kSpi).Read(kCodeVersionOffset, kVersionBytes);
      std::copy(v.begin(), v.end(), version);
    }
    const std::uint32_t at = (setup.wValue & 0xFFu) * 8;
    in.assign(area.begin() + at, area.begin() + at + 8);
    return Result::kAck;
  }
  // First generation's status byte, also the readiness probe after a reset.
  if (isIn && rq == kStatusByte) {
    in = {static_cast<std::uint8_t>(ChipResets::Mode(device_) == ChipMode::kCode ? 1 : 0)};
    return Result::kAck;
  }
  if (!isIn && (rq == kResetUpdate || rq == kResetNewCode || rq == kResetBoot || rq == kFirstGenReset)) {
    const std::uint32_t command = rq == kFirstGenReset ? setup.wIndex : 7u + (rq - kResetUpdate);
    const auto tag = Memory(MemoryKind::kSpi).Read(tv::kTagAddress, sizeof tv::kTagBytes);
    const bool tagged = std::equal(tag.begin(), tag.end(), std::begin(tv::kTagBytes));
    ++resets_;
    ChipResets::Start(device_, command, setup.wValue, tagged);
    return Result::kAck;
  }
  if (!isIn && rq == kBlockErase) {
    if (setup.wLength) return Result::kStall;
    ChipMemory& m = Memory(MemoryKind::kSpi);
    const std::uint32_t block = DataAddress(setup) / kBlockSize * kBlockSize;
    if (block >= m.Size()) return Result::kStall;
    m.Fill(block, kBlockSize, m.Erased());
    std::lock_guard lock(K().m);
    K().left[Key(device_)] = K().busy[Key(device_)];
    return Result::kAck;
  }
  if (isIn && rq == kBlockErasePoll) {
    std::lock_guard lock(K().m);
    std::uint32_t& left = K().left[Key(device_)];
    const bool busy = left > 0;
    if (busy && left != ChipVendorKnobs::kNever) --left;
    in = {static_cast<std::uint8_t>(busy ? 0 : 1)};
    return Result::kAck;
  }
  if (rq == kAsync) {
    std::lock_guard lock(K().m);
    std::uint8_t& st = K().async[Key(device_)];
    if (!isIn) {
      if ((setup.wValue & 0xFF) != kAsyncStartValue) return Result::kStall;
      st = kAsyncPassed;  // a second start after completion changes nothing
      return Result::kAck;
    }
    if ((setup.wValue & 0xFF) != kAsyncStatusSub || setup.wLength < 1) return Result::kStall;
    in = {st};
    return Result::kAck;
  }

  for (const Route& r : kRoutes) {
    if (r.in != isIn || r.request != rq) continue;
    const ChipOp* op = FindOp(r.group, r.opcode);
    if (!op) return Result::kStall;
    ChipCommand c;
    c.group = r.group;
    c.opcode = r.opcode;
    c.address = r.enc == Enc::kData ? DataAddress(setup) : r.enc == Enc::kSpi ? SpiAddress(setup) : 0;
    c.p1 = static_cast<std::uint16_t>(c.address);
    c.p3 = static_cast<std::uint16_t>(c.address >> 16);
    c.length = op->data == ChipOp::Data::kNone ? 0 : op->fixedLength ? op->fixedLength : setup.wLength;
    c.p2 = static_cast<std::uint16_t>(c.length);
    // Strict framing: the request carries exactly the operation's data.
    if (c.length != setup.wLength || (!isIn && out.size() != setup.wLength)) return Result::kStall;
    if (!(this->*op->fits)(c)) return Result::kStall;
    switch (op->data) {
      case ChipOp::Data::kNone: (this->*op->act)(c); break;
      case ChipOp::Data::kIn:
        (this->*op->read)(c, in);
        in.resize(c.length, 0);
        break;
      case ChipOp::Data::kOut: (this->*op->write)(c, out); break;
    }
    return Result::kAck;
  }
  return Result::kStall;
}

}  // namespace sim
