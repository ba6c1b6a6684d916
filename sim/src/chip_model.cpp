// The chip's state and its operations table; the front ends decode requests
// into these operations.
#include <sim/chip_model.h>

#include <map>

#include <sim/bench.h>
#include <sim/chip_boot.h>
#include <sim/chip_faults.h>
#include <sim/chip_otp.h>
#include <sim/chip_reset.h>
#include <sim/scheduler.h>
#include <sim/timing.h>
#include <tv/vendor_constants.h>

namespace sim {

namespace {

constexpr std::uint32_t kRegisterSpace = 0x10000;
// 256 pieces of 8 bytes, so a one-byte piece number cannot point outside the area.
constexpr std::uint32_t kStatusAreaSize = 256 * 8;
constexpr std::uint32_t kSectorSize = 0x1000;
constexpr std::uint32_t kDefaultSpiSize = 1u << 20;
constexpr std::uint8_t kSpiWriteInProgress = 0x01;
constexpr std::uint8_t kOtpFailReportLength = 19;
// Status area: page 0's code-information entries and version bytes, page
// 128's version (piece 0x80).
constexpr std::uint32_t kEntryA = 0x40, kEntryB = 0x48, kPage0Version = 0x4C;
constexpr std::uint32_t kPage128Version = 0x80 * 8 + 0x0C;
// Entry B of loaded code: high nibble 3 (its version bytes at 0x4C-0x53),
// low nibble 1 (it runs from the cache).
constexpr std::uint8_t kCodeEntryLoaded = 0x31;
// Where page 0 keeps version byte i (the image's order) of loaded code.
constexpr std::uint8_t kPage0VersionOrder[8] = {3, 2, 1, 0, 7, 6, 5, 4};
// A reset is acknowledged before the device leaves the bus.
constexpr std::uint64_t kResetLeaveMs = 1;

using D = ChipOp::Data;
using A = ChipOp::Address;
using M = ChipModel;
// clang-format off
const ChipOp kOps[] = {
    // group 00: general
    {0x00, 0xD0, D::kIn,   A::kNone, 8, &M::FitsNothing,     &M::ReadIdentity,    nullptr,             nullptr},
    {0x00, 0xCD, D::kIn,   A::kNone, 8, &M::FitsStatusPiece, &M::ReadStatusPiece, nullptr,             nullptr},
    {0x00, 0xC2, D::kIn,   A::kP1,   0, &M::FitsRegisters,   &M::ReadRegisters,   nullptr,             nullptr},
    {0x00, 0x82, D::kOut,  A::kP1,   0, &M::FitsRegisters,   nullptr,             &M::WriteRegisters,  nullptr},
    {0x00, 0x16, D::kNone, A::kNone, 0, &M::FitsNothing,     nullptr,             nullptr,             &M::SetDataControlSize},
    {0x00, 0x07, D::kNone, A::kNone, 0, &M::FitsNothing,     nullptr,             nullptr,             &M::Reset},
    {0x00, 0x08, D::kNone, A::kNone, 0, &M::FitsNothing,     nullptr,             nullptr,             &M::Reset},
    {0x00, 0x09, D::kNone, A::kNone, 0, &M::FitsNothing,     nullptr,             nullptr,             &M::Reset},
    // group 02: memories
    {0x02, 0xC2, D::kIn,   A::kP3P1, 0, &M::FitsSpi,         &M::ReadSpi,         nullptr,             nullptr},
    {0x02, 0x82, D::kOut,  A::kP3P1, 0, &M::FitsSpi,         nullptr,             &M::ProgramSpi,      nullptr},
    {0x02, 0xC3, D::kIn,   A::kNone, 1, &M::FitsNothing,     &M::ReadSpiStatus,   nullptr,             nullptr},
    {0x02, 0x83, D::kOut,  A::kNone, 1, &M::FitsNothing,     nullptr,             &M::WriteSpiStatus,  nullptr},
    {0x02, 0x04, D::kNone, A::kNone, 0, &M::FitsNothing,     nullptr,             nullptr,             &M::EraseSpiChip},
    {0x02, 0x05, D::kNone, A::kP3P1, 0, &M::FitsSpi,         nullptr,             nullptr,             &M::EraseSpiSector},
    {0x02, 0x13, D::kNone, A::kNone, 0, &M::FitsNothing,     nullptr,             nullptr,             &M::WriteSpiTag},
    {0x02, 0xCB, D::kIn,   A::kP3P1, 0, &M::FitsEeprom8,     &M::ReadEeprom8,     nullptr,             nullptr},
    {0x02, 0x8B, D::kOut,  A::kP3P1, 0, &M::FitsEeprom8,     nullptr,             &M::WriteEeprom8,    nullptr},
    {0x02, 0xD1, D::kIn,   A::kP3P1, 0, &M::FitsEeprom16,    &M::ReadEeprom16,    nullptr,             nullptr},
    {0x02, 0x91, D::kOut,  A::kP3P1, 0, &M::FitsEeprom16,    nullptr,             &M::WriteEeprom16,   nullptr},
    {0x02, 0x97, D::kOut,  A::kP1,   0, &M::FitsOtp,         nullptr,             &M::ProgramOtp,      nullptr},
    {0x02, 0xD7, D::kIn,   A::kP1,   0, &M::FitsOtp,         &M::ReadOtp,         nullptr,             nullptr},
    {0x02, 0xDC, D::kIn,   A::kNone, kOtpFailReportLength, &M::FitsNothing, &M::ReadOtpFailures, nullptr, nullptr},
};
// clang-format on

struct Registry {
  std::mutex m;
  // Weak, so the registry does not keep a model alive after its owner drops it. An expired entry
  // stays until a model with the same key replaces it.
  std::map<std::string, std::weak_ptr<ChipModel>> live;  // bench|device
};
Registry& Live() {
  static Registry* r = new Registry;
  return *r;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

bool Within(std::uint32_t address, std::uint32_t length, std::uint32_t size) {
  // Subtracting instead of adding keeps a large length from wrapping around. At 0xFFF0 in a space
  // of 0x10000 there is room for 0x10 bytes, so 0x20 is refused; a length of 0 right at the end is
  // accepted.
  return address <= size && length <= size - address;
}

}  // namespace

// Returns null for a pair that is not in the table. Each row fills just one of its last three
// handler slots, the one that suits its data direction, and leaves the others null, so a caller
// must pick the slot by direction.
const ChipOp* ChipModel::FindOp(std::uint8_t group, std::uint8_t opcode) {
  for (const ChipOp& op : kOps)
    if (op.group == group && op.opcode == opcode) return &op;
  return nullptr;
}

// Registers start at zero apart from the chip id, and the four memory slots start empty; Memory
// fills a slot when it is first asked for.
ChipModel::ChipModel(const DeviceSpec& spec)
    : device_(spec.name), personality_(PersonalityFor(spec.chip)), spec_(spec), registers_(kRegisterSpace, 0),
      memories_(4) {
  // These are ordinary cells that a register write can change. Family checks use
  // personality_.chipId instead, so such a write does not turn the model into another chip.
  registers_[0xFE21] = personality_.chipId[0];
  registers_[0xFE22] = personality_.chipId[1];
}

std::uint8_t ChipModel::Register(std::uint16_t address) const {
  std::lock_guard lock(mutex_);
  // RegisterValue takes no lock itself and relies on its callers to hold mutex_.
  return RegisterValue(address);
}

void ChipModel::SetRegister(std::uint16_t address, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  // Sets the stored cell only. At a boot-mode register the value never shows through Register,
  // which computes that byte.
  registers_[address] = value;
}

std::uint16_t ChipModel::DataControlSize() const {
  std::lock_guard lock(mutex_);
  return dcs_;
}

std::uint8_t ChipModel::CommandStatus() const {
  std::lock_guard lock(mutex_);
  return status_;
}

std::uint32_t ChipModel::Resets() const {
  std::lock_guard lock(mutex_);
  return resets_;
}

ChipModel::Pending ChipModel::PendingPhase() const {
  std::lock_guard lock(mutex_);
  return pending_;
}

void ChipModel::ForceStatus(std::uint8_t status) {
  std::lock_guard lock(mutex_);
  status_ = status;
}

// Bytes 0-3 the USB identity, 4-5 the chip kind, 6-7 a camera's chip selector, 24-31 the vendor identity,
// 64 the IC byte, which is also the first byte of code-information entry A
// (the ROM's: low nibble 0). The code the chip runs, if any, is entry B with
// its version at 0x4C-0x53, and its version again at piece 0x80 bytes 0x0C-0x13.
std::vector<std::uint8_t> ChipModel::StatusArea() const {
  std::vector<std::uint8_t> area(kStatusAreaSize, 0);
  // The words are stored low byte first: vendor id 0x05E3 becomes E3 05.
  const std::uint16_t words[] = {spec_.vid, spec_.pid, personality_.kindId};
  for (int i = 0; i < 3; ++i) {
    area[2 * i] = static_cast<std::uint8_t>(words[i]);
    area[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
  }
  if (spec_.camera) {  // a camera's chip selector: the camera chip's asks for its id
    // Only the chip's side is masked to its high nibbles, so the constants must have zero low
    // nibbles for a match to be possible.
    const bool cameraChip = (personality_.chipId[0] & 0xF0) == tv::kCameraChipId.reg1 &&
                            (personality_.chipId[1] & 0xF0) == tv::kCameraChipId.reg2;
    const std::uint16_t selector = cameraChip ? tv::kCameraSelectorById : tv::kCameraSelectorPlain;
    area[6] = static_cast<std::uint8_t>(selector);
    area[7] = static_cast<std::uint8_t>(selector >> 8);
  }
  std::copy(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity), area.begin() + 24);
  area[kEntryA] = personality_.icByte;
  const auto version = RunningCodeVersion();
  // With no code running, entry B and both copies of the version stay zero.
  if (!version) return area;
  area[kEntryB] = kCodeEntryLoaded;
  // Page 0 holds each group of four bytes reversed: version bytes 1 to 8 appear as 4 3 2 1 8 7 6
  // 5. The copy below keeps the image's order.
  for (int i = 0; i < 8; ++i) area[kPage0Version + i] = (*version)[kPage0VersionOrder[i]];
  std::copy(version->begin(), version->end(), area.begin() + kPage128Version);
  return area;
}

// In ROM there is no code; as shipped, the shipped code; after a reset into
// code, the version bytes of the image in its boot memory.
std::optional<std::array<std::uint8_t, 8>> ChipModel::RunningCodeVersion() const {
  std::array<std::uint8_t, 8> v{};
  switch (ChipResets::Mode(device_)) {
    case ChipMode::kRom: return std::nullopt;
    case ChipMode::kShipped:
      std::copy(std::begin(tv::kShippedCodeVersion), std::end(tv::kShippedCodeVersion), v.begin());
      break;
    case ChipMode::kCode: {
      const auto bytes = CodeVersionBytes();
      // Copies with no length check, which holds because CodeVersionBytes returns exactly eight
      // bytes.
      std::copy(bytes.begin(), bytes.end(), v.begin());
      break;
    }
    case ChipMode::kOtpCode:
      // If the OTP yields no version, v stays all zero. The result still has a value, so
      // StatusArea reports loaded code with a zero version.
      if (const auto otpVersion = OtpBootVersion(Memory(MemoryKind::kOtp))) v = *otpVersion;
      break;
  }
  return v;
}

// The boot-mode byte is the ROM's report of what it booted; a host write
// does not change it.
std::uint8_t ChipModel::RegisterValue(std::uint32_t address) const {
  // Boot-mode and OTP lock registers are worked out at the time of the read, so registers_ alone
  // does not tell what a host sees. Read through this method rather than from the array.
  const auto& id = personality_.chipId;
  if (IsBootModeRegister(id[0], id[1], address))
    return ChipResets::Mode(device_) == ChipMode::kOtpCode ? otp::kBootModeRomOtp
                                                           : BootModeByte(id[0], id[1], ChipResets::Mode(device_) != ChipMode::kRom);
  if (address == otp::kLockRegister) return OtpCells::LockRegister(device_, registers_[address]);
  return registers_[address];
}

// Opens a memory on first use and returns the same object afterwards. Filling the slot has no lock
// of its own, so callers must hold mutex_. The method is const but may create the backing file.
ChipMemory& ChipModel::Memory(MemoryKind kind) const {
  auto& slot = memories_[static_cast<int>(kind)];
  if (slot) return *slot;
  static const char* const names[] = {"spi", "eeprom8", "eeprom16", "otp"};
  // The memory named in the device's spec takes its size from there and starts from the factory
  // image. The others take default or personality sizes and start erased. A device with "eeprom16"
  // and a memorySize of 0x10000 thus has a 64 KB EEPROM beside a blank 1 MB SPI flash.
  const bool primary = spec_.memory == names[static_cast<int>(kind)];
  std::uint32_t size = 0;
  switch (kind) {
    case MemoryKind::kSpi: size = kDefaultSpiSize; break;
    case MemoryKind::kEeprom8: size = personality_.eeprom8Size; break;
    case MemoryKind::kEeprom16: size = personality_.eeprom16Size; break;
    case MemoryKind::kOtp: size = personality_.otpSize; break;
  }
  if (primary) size = spec_.memorySize;
  // The erased value has to suit the way cells are programmed: ProgramSpi can only clear bits, so
  // flash starts with all of them set, while OTP programming only sets bits and starts from zero.
  const std::uint8_t erased = kind == MemoryKind::kOtp ? 0x00 : 0xFF;
  slot = std::make_unique<ChipMemory>(MemoryFile(device_, kind), size, erased,
                                      primary ? DeviceStateDir(device_) / "factory.bin" : std::filesystem::path());
  return *slot;
}

// This check must come before the register handlers, which index registers_ directly. ChipMemory
// clamps its own ranges, so for the memories the Fits checks decide whether a command is accepted,
// not whether the access stays in bounds.
bool ChipModel::FitsRegisters(const ChipCommand& c) const { return Within(c.address, c.length, kRegisterSpace); }
// Any piece number fits, because ReadStatusPiece uses only its low byte.
bool ChipModel::FitsStatusPiece(const ChipCommand&) const { return true; }
bool ChipModel::FitsSpi(const ChipCommand& c) const {
  return Within(c.address, c.length, Memory(MemoryKind::kSpi).Size());
}
bool ChipModel::FitsEeprom8(const ChipCommand& c) const {
  return Within(c.address, c.length, Memory(MemoryKind::kEeprom8).Size());
}
bool ChipModel::FitsEeprom16(const ChipCommand& c) const {
  return Within(c.address, c.length, Memory(MemoryKind::kEeprom16).Size());
}
bool ChipModel::FitsOtp(const ChipCommand& c) const {
  return Within(c.address, c.length, Memory(MemoryKind::kOtp).Size());
}

void ChipModel::ReadIdentity(const ChipCommand&, std::vector<std::uint8_t>& data) {
  data.assign(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity));
}

void ChipModel::ReadStatusPiece(const ChipCommand& c, std::vector<std::uint8_t>& data) {
  const std::vector<std::uint8_t> area = StatusArea();
  // Piece 0x81 starts at 0x408, so its last four bytes are the first half of the version stored at
  // 0x40C; piece 0x82 begins with the other half.
  const std::uint32_t at = (c.p1 & 0xFFu) * 8;
  data.assign(area.begin() + at, area.begin() + at + 8);
}

void ChipModel::ReadRegisters(const ChipCommand& c, std::vector<std::uint8_t>& data) {
  data.resize(c.length);
  // Going through RegisterValue for each byte lets a range that crosses a computed register return
  // the computed byte in its place.
  for (std::uint32_t i = 0; i < c.length; ++i) data[i] = RegisterValue(c.address + i);
}

void ChipModel::WriteRegisters(const ChipCommand& c, const std::vector<std::uint8_t>& data) {
  // The number of bytes copied is data.size(), while FitsRegisters checked c.length, so the two
  // must agree before this runs.
  std::copy(data.begin(), data.end(), registers_.begin() + c.address);
}

// Takes a size the chip supports; another is clamped to the largest
// supported size below it (8 at least).
void ChipModel::SetDataControlSize(const ChipCommand& c) {
  // The search keeps the largest supported size that does not exceed the request, whatever the
  // order of the list. With 8, 16 and 64 supported and a default of 8, a request for 40 gives 16.
  std::uint16_t size = xu::kDefaultDataControlSize;
  for (std::uint16_t s : personality_.dataControlSizes)
    if (s <= c.p2 && s > size) size = s;
  // The fault's limit is applied last, so it can lower the size to a value that is not in the
  // supported list.
  if (auto limit = ChipFaults::DataControlLimit(device_)) size = std::min(size, *limit);
  dcs_ = size;
}

// Opcodes 0x07, 0x08 and 0x09 all end here and act alike. This step only counts the reset and asks
// for the device to leave the bus after the delay; it clears no registers or other model state.
void ChipModel::Reset(const ChipCommand&) {
  ++resets_;
  Reenumerate(device_, kResetLeaveMs);
}

void ChipModel::ReadSpi(const ChipCommand& c, std::vector<std::uint8_t>& data) {
  data = Memory(MemoryKind::kSpi).Read(c.address, c.length);
}

// Programming only clears bits, as on a NOR flash.
void ChipModel::ProgramSpi(const ChipCommand& c, const std::vector<std::uint8_t>& data) {
  // Writing 0x0F over 0xF0 leaves 0x00, so a host must erase a sector before it can store
  // arbitrary new bytes there.
  Memory(MemoryKind::kSpi).Write(c.address, data, ChipMemory::Program::kAnd);
}

void ChipModel::ReadSpiStatus(const ChipCommand&, std::vector<std::uint8_t>& data) { data = {spiStatus_}; }

void ChipModel::WriteSpiStatus(const ChipCommand&, const std::vector<std::uint8_t>& data) {
  // The host cannot set the write-in-progress bit: 0xFF is stored as 0xFE. The command needs at
  // least one data byte.
  spiStatus_ = static_cast<std::uint8_t>(data[0] & ~kSpiWriteInProgress);
}

void ChipModel::EraseSpiChip(const ChipCommand&) {
  ChipMemory& m = Memory(MemoryKind::kSpi);
  m.Fill(0, m.Size(), m.Erased());
}

void ChipModel::EraseSpiSector(const ChipCommand& c) {
  ChipMemory& m = Memory(MemoryKind::kSpi);
  // Any address within a sector erases the whole of it: 0x1234 rounds down to 0x1000 and clears
  // 0x1000 to 0x1FFF.
  m.Fill(c.address / kSectorSize * kSectorSize, kSectorSize, m.Erased());
}

// The chip's own tag: the tag bytes at the tag address.
void ChipModel::WriteSpiTag(const ChipCommand&) {
  // Programmed like any flash data, so the tag comes out right only where the cells still have the
  // bits it needs, as after an erase.
  Memory(MemoryKind::kSpi).Write(tv::kTagAddress, {std::begin(tv::kTagBytes), std::end(tv::kTagBytes)},
                                 ChipMemory::Program::kAnd);
}

void ChipModel::ReadEeprom8(const ChipCommand& c, std::vector<std::uint8_t>& data) {
  data = Memory(MemoryKind::kEeprom8).Read(c.address, c.length);
}
void ChipModel::WriteEeprom8(const ChipCommand& c, const std::vector<std::uint8_t>& data) {
  // EEPROM writes go through WriteEeprom and not straight to the memory, so that write protection,
  // stuck cells and timing apply.
  WriteEeprom(MemoryKind::kEeprom8, c.address, data);
}
void ChipModel::ReadEeprom16(const ChipCommand& c, std::vector<std::uint8_t>& data) {
  data = Memory(MemoryKind::kEeprom16).Read(c.address, c.length);
}
void ChipModel::WriteEeprom16(const ChipCommand& c, const std::vector<std::uint8_t>& data) {
  WriteEeprom(MemoryKind::kEeprom16, c.address, data);
}

// OTP cells start at 0 and programming only sets bits (sim/chip_otp.h); p3
// is the fail budget. A refused command leaves its status for the front end.
void ChipModel::ProgramOtp(const ChipCommand& c, const std::vector<std::uint8_t>& data) {
  std::uint32_t programmed = 0;
  status_ = OtpCells::Program(device_, Memory(MemoryKind::kOtp), c.address, data, c.p3, programmed);
  // Time is charged for the count that Program reports, not for the length of the data; when
  // nothing was programmed, none is charged.
  if (Timing::On() && programmed) Timing::Chip(ChipWork::kOtpProgram, c.address, programmed);
}
void ChipModel::ReadOtp(const ChipCommand& c, std::vector<std::uint8_t>& data) {
  data = Memory(MemoryKind::kOtp).Read(c.address, c.length);
}
// Byte 0 the count of cells that failed to program, then their addresses.
void ChipModel::ReadOtpFailures(const ChipCommand&, std::vector<std::uint8_t>& data) {
  data = OtpCells::Report(device_);
  // Pads a short report with zeros and cuts a long one, so the reply has the same length however
  // many cells failed.
  data.resize(kOtpFailReportLength, 0);
}

ControlHandler::Result ChipModel::Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                          std::vector<std::uint8_t>& in) {
  // Held for the whole request, since the handlers change registers, status and memory slots
  // without locking.
  std::lock_guard lock(mutex_);
  // A forced status is set before the request is handled, so an operation that sets its own
  // status, such as ProgramOtp, replaces it.
  if (auto forced = ChipFaults::TakeStatus(device_)) status_ = *forced;
  // Dropping the direction bit lets both directions share a path: 0x21 and 0xA1 go to the
  // extension unit. Vendor requests are matched by type alone, so 0x40, 0xC0 and 0x41 all qualify
  // whatever their recipient, while a standard request such as 0x80 stalls.
  const std::uint8_t type = setup.bmRequestType & 0x7F;
  if (type == 0x21) return ExtensionUnit(setup, out, in);
  if ((type & 0x60) == 0x40) return VendorRequest(setup, out, in);
  return Result::kStall;
}

// Vendor requests: ChipModel::VendorRequest in chip_vendor_requests.cpp.

void InstallChipModel() {
  static std::once_flag once;
  // Registers the factories once per process; further calls do nothing.
  std::call_once(once, [] {
    for (const ChipPersonality& p : Personalities())
      UsbBus::Get().RegisterChip(p.name, [](const DeviceSpec& spec) -> std::shared_ptr<ControlHandler> {
        auto model = std::make_shared<ChipModel>(spec);
        std::lock_guard lock(Live().m);
        // A newer model takes over its device's entry, so FindChipModel returns the latest one.
        // The key uses the bench that is current when the model is made.
        Live().live[Key(spec.name)] = model;
        return model;
      });
  });
}

std::shared_ptr<ChipModel> FindChipModel(const std::string& device) {
  std::lock_guard lock(Live().m);
  auto it = Live().live.find(Key(device));
  // Null means either that no model was made for this device on the current bench or that the last
  // one has since been destroyed. Otherwise the caller shares ownership, which keeps the model
  // alive while it is in use.
  return it == Live().live.end() ? nullptr : it->second.lock();
}

}  // namespace sim
