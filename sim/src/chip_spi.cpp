// The SPI flash front: takes the SPI requests of both carriers before the
// chip model does and gives them a real flash's behaviour (status register
// protection, busy bit, cells that only program 1 to 0, protected arrays,
// stuck cells), then leaves the framing and everything else to the model.
#include <sim/chip_spi.h>

#include <platform/clock.h>
#include <sim/chip_vendor.h>
#include <sim/timing.h>
#include <tv/vendor_constants.h>

namespace sim {

namespace {

// Wraps the chip model and adjusts its SPI memory and registers around each request. Control holds
// one mutex and sorts requests into vendor ones, extension unit ones and the rest, which go
// straight to the model. On the extension unit path the model does the work first, then the front
// restores protected contents, applies stuck cells and logs an event; most vendor flash requests
// act on the memory here. Both paths share the status register, its busy countdown and the
// helpers. A status command's reply is held from the command block until its data phase.
constexpr std::uint8_t kIn = 0xC0, kOut = 0x40;
constexpr std::uint32_t kSectorSize = 0x1000;
constexpr std::uint16_t kChipId = 0xFE21;
constexpr std::uint16_t kProbeSelect = 0x051B, kProbeResult = 0x050F;
constexpr std::uint8_t kProbeSelectValue = 0x29, kProbeVariantBits = 0x20;

struct Block {
  std::uint8_t group, opcode;
  std::uint16_t p1, p2, p3;
  // p3 0x0001 and p1 0x3000 give 0x13000.
  std::uint32_t SpiAddress() const { return static_cast<std::uint32_t>(p3) << 16 | p1; }
};
// Reads eight bytes without checking the size, so the caller must ensure it, as Control does.
// Words are little-endian: 0x34, 0x12 becomes 0x1234.
Block Parse(const std::vector<std::uint8_t>& b) {
  auto w = [&](int i) { return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8); };
  return {b[0], b[1], w(2), w(4), w(6)};
}
bool Is(const ChipCommand& c, std::uint8_t group, std::uint8_t opcode) { return c.group == group && c.opcode == opcode; }

// Uses the whole high byte of wValue: 0x1200 with wIndex 0x3456 gives 0x123456.
std::uint32_t SpiAddress(const SetupPacket& s) { return static_cast<std::uint32_t>(s.wValue >> 8) << 16 | s.wIndex; }
// Uses only four bits of that byte, so the same request gives 0x23456 here.
std::uint32_t DataAddress(const SetupPacket& s) {
  return static_cast<std::uint32_t>((s.wValue >> 8) & 0x0F) << 16 | s.wIndex;
}

}  // namespace

// Members are initialised in the order the class declares them, so model_ must come before device_
// and device_ before status_.
SpiFlashFront::SpiFlashFront(std::shared_ptr<ChipModel> model)
    : model_(std::move(model)), device_(model_->Device()), status_(SpiFlash::Settings(device_).status) {}

// Each pin of the wiring needs both its enable and its level bit set; a single missing bit makes
// WP# count as low. With no pins listed the result is high.
bool SpiFlashFront::WriteProtectHigh() const {
  const std::uint8_t b0 = model_->Register(kChipId), b1 = model_->Register(kChipId + 1);
  for (const SpiPin& pin : SpiWriteProtectPins(b0, b1, SpiFlash::Settings(device_).variantWiring))
    if (!(model_->Register(pin.enable) & pin.bit) || !(model_->Register(pin.level) & pin.bit)) return false;
  return true;
}

// One set block-protect bit protects the whole array; the bits do not select a range.
bool SpiFlashFront::Protected() const { return (status_ & spi::kBlockProtect) != 0; }

std::uint8_t SpiFlashFront::ReadStatus(bool vendor) {
  // Busy is decided before the countdown drops, so a count of 2 reads busy, busy, ready. busyStuck
  // keeps it busy whatever the count.
  const bool busy = SpiFlash::Settings(device_).busyStuck || busyPolls_ > 0;
  if (busyPolls_) --busyPolls_;
  // The busy bit goes only into the reply; status_ itself never holds it.
  const std::uint8_t value = static_cast<std::uint8_t>(status_ | (busy ? spi::kBusy : 0));
  SpiFlash::Record(device_, {platform::Clock::NowMs(), SpiEvent::Kind::kReadStatus, vendor, 0, 1, value, true});
  return value;
}

// With SRP set and WP# low the register is read-only; the command still
// completes, as on the real part.
void SpiFlashFront::WriteStatus(std::uint8_t value, bool vendor) {
  const SpiFlashSettings s = SpiFlash::Settings(device_);
  const bool locked = (status_ & spi::kStatusProtect) && !WriteProtectHigh();
  const bool accepted = !s.statusStuck && !locked;
  if (accepted) {
    // Other bits of the written value are dropped, so a value of 0 lifts the protection.
    status_ = static_cast<std::uint8_t>(value & (spi::kStatusProtect | spi::kBlockProtect));
    busyPolls_ = s.busyPollsAfterWriteSr;
    // Copied back to the device's settings, from which the constructor takes its starting status.
    SpiFlash::Configure(device_, [&](SpiFlashSettings& k) { k.status = status_; });
  }
  // A refused write is logged as well, with accepted false.
  SpiFlash::Record(device_, {platform::Clock::NowMs(), SpiEvent::Kind::kWriteStatus, vendor, 0, 1, value, accepted});
}

// Called when the range is already erased. A non-empty before means the array was protected: the
// old contents go back, and busy polls, delay and timing are skipped.
void SpiFlashFront::AfterErase(std::uint32_t address, std::uint32_t length, const std::vector<std::uint8_t>& before) {
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  if (!before.empty()) {  // protected: nothing changed
    m.Write(address, before, ChipMemory::Program::kOverwrite);
    return;
  }
  const SpiFlashSettings s = SpiFlash::Settings(device_);
  for (auto [at, mask] : s.unerasable) {
    // The first test keeps at - address from wrapping; the second then compares offsets, so
    // address + length is never formed.
    if (at < address || at - address >= length) continue;
    const std::uint8_t cell = m.Read(at, 1)[0];
    // Bits in the mask refuse to become 1: an erased 0xFF with mask 0x01 ends as 0xFE.
    m.Write(at, {static_cast<std::uint8_t>(cell & ~mask)}, ChipMemory::Program::kOverwrite);
  }
  busyPolls_ = s.busyPollsAfterErase;
  if (s.eraseMs) platform::Clock::SleepMs(s.eraseMs);
  if (Timing::On()) {
    // Tested from the largest size down, since a whole-chip length would also pass the block test.
    const ChipWork work = length >= m.Size()         ? ChipWork::kChipErase
                          : length >= spi::kBlockSize ? ChipWork::kBlockErase
                                                      : ChipWork::kSectorErase;
    Timing::Chip(work, address, length);
  }
}

// Called when the data is already in memory, so before must hold the contents of the same range
// from just ahead of the write. The programMs delay applies to protected arrays too.
void SpiFlashFront::AfterProgram(std::uint32_t address, const std::vector<std::uint8_t>& before) {
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  if (const auto ms = SpiFlash::Settings(device_).programMs) platform::Clock::SleepMs(ms);
  if (Protected()) {
    m.Write(address, before, ChipMemory::Program::kOverwrite);
    return;
  }
  if (Timing::On()) Timing::Chip(ChipWork::kSpiProgram, address, static_cast<std::uint32_t>(before.size()));
  for (auto [at, mask] : SpiFlash::Settings(device_).unprogrammable) {
    if (at < address || at - address >= before.size()) continue;
    const std::uint8_t cell = m.Read(at, 1)[0];
    // A masked bit keeps its 1 only if it had one: old 0xFF programmed to 0x00 with mask 0x10 ends
    // as 0x10, while an old 0 stays 0.
    m.Write(at, {static_cast<std::uint8_t>(cell | (mask & before[at - address]))}, ChipMemory::Program::kOverwrite);
  }
}

void SpiFlashFront::Program(std::uint32_t address, const std::vector<std::uint8_t>& data, bool vendor) {
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  // Must be read before the write: it is the only copy from which protection and stuck bits can be
  // put back.
  const auto before = m.Read(address, static_cast<std::uint32_t>(data.size()));
  m.Write(address, data, ChipMemory::Program::kAnd);
  AfterProgram(address, before);
  SpiFlash::Record(device_, {platform::Clock::NowMs(), SpiEvent::Kind::kProgram, vendor, address,
                             static_cast<std::uint32_t>(data.size()), 0, !Protected()});
}

bool SpiFlashFront::EraseRange(std::uint32_t address, std::uint32_t length, SpiEvent::Kind kind, bool vendor) {
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  // An empty vector doubles as the sign for "not protected", both in AfterErase and in the event,
  // so the length must not be zero.
  const auto before = Protected() ? m.Read(address, length) : std::vector<std::uint8_t>{};
  m.Fill(address, length, m.Erased());
  AfterErase(address, length, before);
  SpiFlash::Record(device_, {platform::Clock::NowMs(), kind, vendor, address, length, 0, before.empty()});
  return true;
}

// Called once per register after the model holds the new value. Each write is logged, but only the
// probe select register has a further effect.
void SpiFlashFront::AfterRegisterWrite(std::uint16_t address, std::uint8_t value, bool vendor) {
  SpiFlash::Record(device_, {platform::Clock::NowMs(), SpiEvent::Kind::kRegisterWrite, vendor, address, 1, value, true});
  if (address != kProbeSelect) return;
  const std::uint8_t b0 = model_->Register(kChipId), b1 = model_->Register(kChipId + 1);
  if (!SpiHasVariantProbe(b0, b1)) return;
  const bool variant = SpiFlash::Settings(device_).variantWiring;
  // Another select value, or the normal wiring, clears the result, so a later read cannot see an
  // earlier probe's answer.
  model_->SetRegister(kProbeResult, value == kProbeSelectValue && variant ? kProbeVariantBits : 0x00);
}

ControlHandler::Result SpiFlashFront::Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                              std::vector<std::uint8_t>& in) {
  std::lock_guard lock(mutex_);
  // Drops the direction bit so both directions of a request compare equal; In() separates them
  // below.
  const std::uint8_t type = setup.bmRequestType & 0x7F;
  if ((type & 0x60) == 0x40) return Vendor(setup, out, in);
  const bool xu = type == 0x21 && (setup.wIndex >> 8) == kAudioExtensionUnitId;
  if (!xu) return model_->Control(setup, out, in);
  const unsigned selector = setup.wValue >> 8;
  if (selector == xu::kCommandControl && !setup.In() && out.size() == 8) return CommandBlock(setup, out, in);
  if (selector == xu::kDataControl && setup.bRequest == xu::kSetCur && !setup.In()) return DataOut(setup, out, in);
  if (selector == xu::kDataControl && setup.bRequest == xu::kGetCur && setup.In()) return DataIn(setup, out, in);
  return model_->Control(setup, out, in);
}

// Runs the model on the block, then applies the flash effects. The range is worked out and copied
// first, because a protected array can only be restored from contents read before the model erases
// them.
ControlHandler::Result SpiFlashFront::CommandBlock(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                                   std::vector<std::uint8_t>& in) {
  const Block b = Parse(out);
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  const bool erase = b.group == 0x02 && (b.opcode == 0x04 || b.opcode == 0x05 || b.opcode == 0x13);
  std::uint32_t first = 0, length = m.Size();
  if (b.opcode == 0x05) {
    // Rounds down to the sector start: 0x12345 gives 0x12000.
    first = b.SpiAddress() / kSectorSize * kSectorSize;
    length = kSectorSize;
  } else if (b.opcode == 0x13) {
    first = tv::kTagAddress;
    length = sizeof tv::kTagBytes;
  }
  const auto before = erase && Protected() ? m.Read(first, length) : std::vector<std::uint8_t>{};

  const Result r = model_->Control(setup, out, in);
  if (r != Result::kAck) return r;
  // An acknowledged transfer can still carry a command that did not finish, so erases, tags and
  // resets also wait for kDone before they are adjusted or logged.
  const bool done = model_->CommandStatus() == xu::kDone;
  const auto now = platform::Clock::NowMs();
  if (b.group == 0x02 && b.opcode == 0x04 && done) {
    AfterErase(0, m.Size(), before);
    SpiFlash::Record(device_, {now, SpiEvent::Kind::kEraseChip, false, 0, m.Size(), 0, before.empty()});
  } else if (b.group == 0x02 && b.opcode == 0x05 && done) {
    AfterErase(first, length, before);
    SpiFlash::Record(device_, {now, SpiEvent::Kind::kEraseSector, false, first, length, 0, before.empty()});
  } else if (b.group == 0x02 && b.opcode == 0x13 && done) {
    // Restored directly and not through AfterErase, so a tag starts no busy countdown and takes no
    // erase delay.
    if (!before.empty()) m.Write(first, before, ChipMemory::Program::kOverwrite);
    SpiFlash::Record(device_, {now, SpiEvent::Kind::kTag, false, first, length, 0, before.empty()});
  } else if (b.group == 0x02 && b.opcode == 0xC3) {
    // Fixed when the command arrives, so the countdown drops once per command; DataIn hands the
    // value over later.
    statusReply_ = ReadStatus(false);
  } else if (b.group == 0x02 && b.opcode == 0xC2) {
    SpiFlash::Record(device_, {now, SpiEvent::Kind::kRead, false, b.SpiAddress(), b.p2, 0, true});
  } else if (b.group == 0x00 && b.opcode == 0xC2) {
    SpiFlash::Record(device_, {now, SpiEvent::Kind::kRegisterRead, false, b.p1, b.p2, 0, true});
  } else if (b.group == 0x00 && (b.opcode == 0x07 || b.opcode == 0x08 || b.opcode == 0x09) && done) {
    SpiFlash::Record(device_, {now, SpiEvent::Kind::kReset, false, 0, 0, b.opcode, true});
  }
  return r;
}

ControlHandler::Result SpiFlashFront::DataOut(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                              std::vector<std::uint8_t>& in) {
  // Taken before the model runs, since the final chunk ends the phase and the command's address
  // and length are needed afterwards.
  const ChipModel::Pending p = model_->PendingPhase();
  if (!p.active || p.in) return model_->Control(setup, out, in);
  const ChipCommand& c = p.command;
  const std::uint32_t left = c.length - p.position;
  // With length 16 and position 8, a transfer of at least 8 bytes is the last; both the announced
  // and the actual size must reach that.
  const bool last = setup.wLength >= left && out.size() >= left;
  const bool program = Is(c, 0x02, 0x82), status = Is(c, 0x02, 0x83), registers = Is(c, 0x00, 0x82);
  std::vector<std::uint8_t> before;
  // Covers the whole command, not just this chunk, because AfterProgram works from the command's
  // start address.
  if (last && program) before = model_->Memory(MemoryKind::kSpi).Read(c.address, c.length);
  const std::uint8_t value = out.empty() ? 0 : out[0];

  const Result r = model_->Control(setup, out, in);
  // Side effects need an acknowledged last chunk and a phase the model has really closed;
  // otherwise the result is returned as it is.
  const bool completed = r == Result::kAck && last && !model_->PendingPhase().active;
  if (!completed) return r;
  if (program) {
    AfterProgram(c.address, before);
    SpiFlash::Record(device_,
                     {platform::Clock::NowMs(), SpiEvent::Kind::kProgram, false, c.address, c.length, 0, !Protected()});
  } else if (status) {
    WriteStatus(value, false);
  } else if (registers) {
    // Values are read back from the model, because out holds only the last chunk of a longer
    // write.
    for (std::uint32_t a = c.address; a < c.address + c.length; ++a)
      AfterRegisterWrite(static_cast<std::uint16_t>(a), model_->Register(static_cast<std::uint16_t>(a)), false);
  }
  return r;
}

ControlHandler::Result SpiFlashFront::DataIn(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                             std::vector<std::uint8_t>& in) {
  const ChipModel::Pending p = model_->PendingPhase();
  const Result r = model_->Control(setup, out, in);
  // Replaces only the first byte of the model's answer, and only once per status command; later
  // reads get the model's own value.
  if (r == Result::kAck && p.active && Is(p.command, 0x02, 0xC3) && statusReply_ && !in.empty()) {
    in[0] = *statusReply_;
    statusReply_.reset();
  }
  return r;
}

// The vendor requests of the SPI flash and the asynchronous engine; other
// vendor requests are the model's.
ControlHandler::Result SpiFlashFront::Vendor(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                             std::vector<std::uint8_t>& in) {
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  const auto now = platform::Clock::NowMs();
  const auto fits = [&](std::uint32_t a, std::uint32_t n) { return a <= m.Size() && n <= m.Size() - a; };
  // Each refusal uses up one failure: failErases 2 stalls two erases and lets the third through.
  // Chip and block erases draw on the same count.
  const auto refuseErase = [&] {
    SpiFlashSettings s = SpiFlash::Settings(device_);
    if (!s.failErases) return false;
    SpiFlash::Configure(device_, [](SpiFlashSettings& k) { --k.failErases; });
    return true;
  };
  // Request type in the high byte, request in the low: 0xC0 and 0x2E give 0xC02E. The type must
  // match exactly, so a vendor request to another recipient falls to the default case.
  const std::uint16_t key = static_cast<std::uint16_t>(setup.bmRequestType << 8 | setup.bRequest);
  switch (key) {
    case kIn << 8 | 0x2E: {
      const std::uint32_t a = SpiAddress(setup);
      if (!fits(a, setup.wLength)) return Result::kStall;
      in = m.Read(a, setup.wLength);
      SpiFlash::Record(device_, {now, SpiEvent::Kind::kRead, true, a, setup.wLength, 0, true});
      return Result::kAck;
    }
    case kOut << 8 | 0x2F: {
      const std::uint32_t a = SpiAddress(setup);
      // Bytes beyond wLength are tolerated and ignored; too few stall before memory is touched.
      if (!fits(a, setup.wLength) || out.size() < setup.wLength) return Result::kStall;
      Program(a, {out.begin(), out.begin() + setup.wLength}, true);
      return Result::kAck;
    }
    case kIn << 8 | 0x30:
      in = {ReadStatus(true)};
      return Result::kAck;
    case kOut << 8 | 0x31:
      if (out.empty()) return Result::kStall;
      WriteStatus(out[0], true);
      return Result::kAck;
    case kOut << 8 | 0x32:
      if (refuseErase()) return Result::kStall;
      EraseRange(0, m.Size(), SpiEvent::Kind::kEraseChip, true);
      return Result::kAck;
    case kOut << 8 | 0x34: {
      const auto before = m.Read(tv::kTagAddress, sizeof tv::kTagBytes);
      // The tag is programmed without an erase, so it can only clear bits of what is already
      // there.
      if (!Protected())
        m.Write(tv::kTagAddress, {std::begin(tv::kTagBytes), std::end(tv::kTagBytes)}, ChipMemory::Program::kAnd);
      SpiFlash::Record(device_, {now, SpiEvent::Kind::kTag, true, tv::kTagAddress, 2, 0, !Protected()});
      return Result::kAck;
    }
    case kOut << 8 | 0x35: {
      const std::uint32_t a = DataAddress(setup);
      // The refusal is tested last, so a misaligned or out-of-range request stalls without using
      // up a planned failure.
      if (a % spi::kBlockSize || !fits(a, spi::kBlockSize) || refuseErase()) return Result::kStall;
      EraseRange(a, spi::kBlockSize, SpiEvent::Kind::kEraseBlock, true);
      // Block erases have their own countdown, read by request 0x36 and separate from the status
      // register's busy bit.
      blockPolls_ = ChipVendorKnobs::EraseBusyPolls(device_);
      return Result::kAck;
    }
    case kIn << 8 | 0x36: {
      const std::uint8_t doneByte = blockPolls_ ? 0 : 1;
      // A count of 2 answers 0, 0, 1; kNever is not counted down, so the erase never reports done.
      if (blockPolls_ && blockPolls_ != ChipVendorKnobs::kNever) --blockPolls_;
      in = {doneByte};
      SpiFlash::Record(device_, {now, SpiEvent::Kind::kEraseBlockPoll, true, 0, 1, doneByte, true});
      return Result::kAck;
    }
    case kOut << 8 | 0x70:
      asyncPosition_ = 0;
      SpiFlash::Record(device_, {now, SpiEvent::Kind::kAsyncStart, true, 0, 0, static_cast<std::uint8_t>(setup.wValue), true});
      return Result::kAck;
    case kIn << 8 | 0x70: {
      const auto seq = SpiFlash::Settings(device_).asyncStatus;
      // Past the end the last entry repeats: the sequence 1, 1, 0 polled four times gives 1, 1, 0,
      // 0. An empty sequence gives 0.
      const std::uint8_t v = seq.empty() ? 0 : seq[std::min(asyncPosition_, seq.size() - 1)];
      ++asyncPosition_;
      // At least one byte, because the status is stored in it even when wLength is 0.
      in.assign(std::max<std::uint16_t>(setup.wLength, 1), 0);
      in[0] = v;
      SpiFlash::Record(device_, {now, SpiEvent::Kind::kAsyncStatus, true, setup.wValue & 0xFFu, setup.wLength, v, true});
      return Result::kAck;
    }
    case kOut << 8 | 0x33: {  // sector erase: the model's, timed here like the others
      const Result r = model_->Control(setup, out, in);
      if (r == Result::kAck && Timing::On()) Timing::Chip(ChipWork::kSectorErase, DataAddress(setup), kSectorSize);
      return r;
    }
    case kIn << 8 | 0x25:
      // Logged before the model answers, so a read it refuses still appears.
      SpiFlash::Record(device_, {now, SpiEvent::Kind::kRegisterRead, true, DataAddress(setup), setup.wLength, 0, true});
      return model_->Control(setup, out, in);
    case kOut << 8 | 0x24: {
      const Result r = model_->Control(setup, out, in);
      const std::uint32_t a = DataAddress(setup);
      // Reports registers one by one with the values the model now holds, and only after it
      // accepted the write.
      if (r == Result::kAck)
        for (std::uint32_t i = a; i < a + setup.wLength; ++i)
          AfterRegisterWrite(static_cast<std::uint16_t>(i), model_->Register(static_cast<std::uint16_t>(i)), true);
      return r;
    }
    default:
      return model_->Control(setup, out, in);
  }
}

}  // namespace sim
