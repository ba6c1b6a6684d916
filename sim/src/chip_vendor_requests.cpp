// The chip's vendor-request front end: requests of type vendor, recipient
// device, told apart by direction and bRequest (40 35 and C0 35 are two
// different requests), decoded into the chip's operations.
#include <sim/bench.h>
#include <sim/chip_model.h>
#include <sim/chip_otp.h>
#include <sim/chip_reset.h>
#include <sim/chip_vendor.h>

#include <map>
#include <mutex>


namespace sim {

namespace {

enum class Enc { kNone, kData };

// Requests that are an operation of the chip's table.
struct Route {
  bool in;
  std::uint8_t request;
  Enc enc;
  std::uint8_t group, opcode;
};
// The SPI flash's own requests (2E-32, 34, 40 35, C0 36, 70) are taken by
// the flash in front of the model (chip_spi.h) and never arrive here.
constexpr Route kRoutes[] = {
    {true, 0x25, Enc::kData, 0x00, 0xC2},  {false, 0x24, Enc::kData, 0x00, 0x82},
    {false, 0x33, Enc::kData, 0x02, 0x05}, {true, 0x35, Enc::kData, 0x02, 0xCB},
    {false, 0x36, Enc::kData, 0x02, 0x8B}, {true, 0x37, Enc::kData, 0x02, 0xD1},
    {false, 0x38, Enc::kData, 0x02, 0x91},
};

constexpr std::uint8_t kStatusPiece = 0x07, kStatusByte = 0x06, kFirstGenReset = 0x01;
constexpr std::uint8_t kResetUpdate = 0x20, kResetNewCode = 0x21, kResetBoot = 0x22;

std::uint32_t DataAddress(const SetupPacket& s) { return ((s.wValue >> 8) & 0x0Fu) << 16 | s.wIndex; }

struct Knobs {
  std::mutex m;
  std::map<std::string, std::uint32_t> busy;  // bench|device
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
  if (!device.empty()) {
    K().busy.erase(Key(device));
    return;
  }
  const std::string prefix = Key("");
  std::erase_if(K().busy, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
}

ControlHandler::Result ChipModel::VendorRequest(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                                std::vector<std::uint8_t>& in) {
  const bool isIn = setup.In();
  const std::uint8_t rq = setup.bRequest;
  if (ChipResets::VendorRequestsOff(device_)) return Result::kStall;

  if (isIn && rq == kStatusPiece) {
    ChipCommand c;
    c.p1 = setup.wValue;
    ReadStatusPiece(c, in);
    return Result::kAck;
  }
  // First generation's status byte, also the readiness probe after a reset.
  if (isIn && rq == kStatusByte) {
    const ChipMode mode = ChipResets::Mode(device_);
    in = {static_cast<std::uint8_t>(mode == ChipMode::kCode || mode == ChipMode::kOtpCode ? 1 : 0)};
    return Result::kAck;
  }
  if (!isIn && (rq == kResetUpdate || rq == kResetNewCode || rq == kResetBoot || rq == kFirstGenReset)) {
    const std::uint32_t command = rq == kFirstGenReset ? setup.wIndex : 7u + (rq - kResetUpdate);
    // A device whose own memory is its OTP boots the blocks there.
    const bool otp = spec_.memory == "otp";
    const bool code = otp ? OtpBootVersion(Memory(MemoryKind::kOtp)).has_value() : MemoryHoldsCode();
    ++resets_;
    ChipResets::Start(device_, command, setup.wValue, code, otp ? ChipMode::kOtpCode : ChipMode::kCode);
    return Result::kAck;
  }
  for (const Route& r : kRoutes) {
    if (r.in != isIn || r.request != rq) continue;
    const ChipOp* op = FindOp(r.group, r.opcode);
    if (!op) return Result::kStall;
    ChipCommand c;
    c.group = r.group;
    c.opcode = r.opcode;
    c.address = r.enc == Enc::kData ? DataAddress(setup) : 0;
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
