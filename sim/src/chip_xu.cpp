// The extension unit's front end: the command control takes a block and
// reports the command status; the data control moves the command's data.
#include <sim/chip_faults.h>
#include <sim/chip_model.h>

#include <platform/clock.h>
#include <sim/scheduler.h>

namespace sim {

namespace {

// Splits a command block into its fields. The 16-bit parameters are little-endian, so b[2]=0x34
// and b[3]=0x12 give p1 = 0x1234. The block must hold 8 bytes; CommandControl checks that before
// it calls.
ChipCommand Decode(const ChipOp& op, const std::vector<std::uint8_t>& b) {
  ChipCommand c;
  c.group = b[0];
  c.opcode = b[1];
  c.p1 = static_cast<std::uint16_t>(b[2] | b[3] << 8);
  c.p2 = static_cast<std::uint16_t>(b[4] | b[5] << 8);
  c.p3 = static_cast<std::uint16_t>(b[6] | b[7] << 8);
  switch (op.address) {
    case ChipOp::Address::kNone: break;
    case ChipOp::Address::kP1: c.address = c.p1; break;
    // p3 supplies the upper half: p3 = 0x0001 and p1 = 0x2000 address 0x12000.
    case ChipOp::Address::kP3P1: c.address = static_cast<std::uint32_t>(c.p3) << 16 | c.p1; break;
  }
  // An operation's fixed length wins over the host's p2, and an operation without data gets length
  // 0 whatever p2 says.
  c.length = op.data == ChipOp::Data::kNone ? 0 : op.fixedLength ? op.fixedLength : c.p2;
  return c;
}

}  // namespace

// A stall carries no reason, so the status is kept in status_ for the host to fetch with a GET_CUR
// on the command control. A pending command is left as it was.
ControlHandler::Result ChipModel::Refuse(std::uint8_t status) {
  status_ = status;
  return Result::kStall;
}

ControlHandler::Result ChipModel::ExtensionUnit(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                                std::vector<std::uint8_t>& in) {
  const unsigned iface = setup.wIndex & 0xFF, unit = setup.wIndex >> 8;
  const bool audio = iface == kAudioControlInterface && unit == kAudioExtensionUnitId;
  const bool video = spec_.camera && iface == kVideoControlInterface && unit == kVideoExtensionUnitId;
  if (!audio && !video) return Result::kStall;
  switch (setup.wValue >> 8) {
    case xu::kCommandControl: return CommandControl(setup, out, in);
    case xu::kDataControl: return DataControl(setup, out, in);
    default: return Result::kStall;
  }
}

ControlHandler::Result ChipModel::CommandControl(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                                 std::vector<std::uint8_t>& in) {
  if (setup.In()) {
    if (setup.bRequest != xu::kGetCur) return Result::kStall;
    if (setup.wLength != 8) return Refuse(xu::kErrLength);
    in.assign(8, 0);
    in[0] = status_;
    return Result::kAck;
  }
  if (setup.bRequest != xu::kSetCur) return Result::kStall;
  if (setup.wLength != 8 || out.size() != 8) return Refuse(xu::kErrLength);
  if (out[0] == 0xFF) {  // clear: back to idle whatever was pending
    pending_ = {};
    phase_.clear();
    status_ = xu::kIdle;
    return Result::kAck;
  }
  // While a command's data is still moving, only the clear block above gets through. The refusal
  // changes the status but not the transfer, which can still be completed.
  if (pending_.active) return Refuse(xu::kNotFinished);
  const ChipOp* op = FindOp(out[0], out[1]);
  if (!op) return Refuse(out[0] == 0x00 ? xu::kUnknownCommand : xu::kUnknownSubCommand);
  ChipCommand c = Decode(*op, out);

  // Faults that need the block (opcode, address) are matched here.
  ChipRequestInfo info{ChipFault::Request::kCommand, c.opcode, true, c.address, c.address + std::max(c.length, 1u)};
  // Comes before the range check and before any operation runs, so a command hit by a fault has no
  // effect on the chip's memory. The previous status stays unless the fault brings its own.
  if (auto f = ChipFaults::Take(device_, info)) {
    if (f->status) status_ = *f->status;
    if (f->effect == ChipFault::Effect::kTimeout) platform::Clock::SleepMs(f->stallMs);
    if (f->effect == ChipFault::Effect::kUnplug) {
      SetPlugged(device_, false);
      if (f->backMs) SetPlugged(device_, true, std::max<std::uint32_t>(*f->backMs, 1));
    }
    return Result::kStall;
  }

  if (!(this->*op->fits)(c)) return Refuse(xu::kOutOfRange);
  if (op->opcode == 0xD0 && op->group == 0x00) {
    if (auto identity = ChipFaults::Identity(device_)) {
      phase_.assign(identity->begin(), identity->end());
      pending_ = {true, true, c, 0};
      status_ = xu::kDataIn;
      return Result::kAck;
    }
  }
  switch (op->data) {
    case ChipOp::Data::kNone:
      (this->*op->act)(c);
      status_ = xu::kDone;
      return Result::kAck;
    case ChipOp::Data::kIn:
      phase_.clear();
      (this->*op->read)(c, phase_);
      // DataControl copies from phase_ by command length, so a read that delivered fewer bytes is
      // filled up with zeros here.
      phase_.resize(c.length, 0);
      pending_ = {true, true, c, 0};
      status_ = xu::kDataIn;
      break;
    case ChipOp::Data::kOut:
      // Nothing is written yet: DataControl gathers the pieces in phase_ and runs the write once
      // all of them are there.
      phase_.clear();
      pending_ = {true, false, c, 0};
      status_ = xu::kDataOut;
      break;
  }
  // DataControl refuses a wLength of 0, so an empty transfer could never finish there. A read has
  // already run above; a write still has to run here.
  if (c.length == 0) {  // nothing to move: done at once
    if (!pending_.in) (this->*op->write)(c, phase_);
    pending_ = {};
    status_ = xu::kDone;
  }
  return Result::kAck;
}

ControlHandler::Result ChipModel::DataControl(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                              std::vector<std::uint8_t>& in) {
  if (setup.bRequest == xu::kGetLen) {
    if (!setup.In() || setup.wLength != 2) return Refuse(xu::kErrLength);
    in = {static_cast<std::uint8_t>(dcs_), static_cast<std::uint8_t>(dcs_ >> 8)};
    return Result::kAck;
  }
  const std::uint8_t expected = setup.In() ? xu::kGetCur : xu::kSetCur;
  if (setup.bRequest != expected) return Result::kStall;
  // A block larger than the negotiated size means host and device disagree.
  if (setup.wLength < 1 || setup.wLength > dcs_) return Refuse(xu::kErrLength);
  if (!pending_.active || pending_.in != setup.In()) return Refuse(xu::kErrDirection);
  const std::uint32_t left = pending_.command.length - pending_.position;
  const std::uint32_t n = std::min<std::uint32_t>(left, setup.wLength);
  if (setup.In()) {
    in.assign(phase_.begin() + pending_.position, phase_.begin() + pending_.position + n);
    in.resize(setup.wLength, 0);  // padding past the data
  } else {
    if (out.size() < n) return Refuse(xu::kErrLength);
    phase_.insert(phase_.end(), out.begin(), out.begin() + n);  // padding never reaches memory
  }
  pending_.position += n;
  if (pending_.position < pending_.command.length) return Result::kAck;
  // The last byte has arrived: the command runs; an operation that refuses
  // it (a locked OTP) leaves its status and the request stalls.
  status_ = xu::kDone;
  if (!pending_.in) {
    const ChipOp* op = FindOp(pending_.command.group, pending_.command.opcode);
    (this->*op->write)(pending_.command, phase_);
  }
  pending_ = {};
  phase_.clear();
  return status_ == xu::kDone ? Result::kAck : Result::kStall;
}

}  // namespace sim
