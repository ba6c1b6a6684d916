// The chip model: the device's side of the maker's command protocol. One
// engine keeps the chip's state (registers, status area, memories, command
// status) and a table of device operations; front ends decode the wire into
// those operations. The extension-unit front end (command control 10, data
// control 11) is here; a vendor-request front end plugs into the same table
// (ChipModel::VendorRequest). Written from the device's side, strict about
// framing, never calling product code.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sim/chip_eeprom.h>
#include <sim/usb_device.h>
#include <sim/usb_topology.h>

namespace sim {

// The first byte of the extension unit's command status, as the device sends it.
namespace xu {
inline constexpr std::uint8_t kCommandControl = 10;
inline constexpr std::uint8_t kDataControl = 11;
inline constexpr std::uint8_t kSetCur = 0x01;
inline constexpr std::uint8_t kGetCur = 0x81;
inline constexpr std::uint8_t kGetLen = 0x85;
inline constexpr std::uint8_t kIdle = 0;
inline constexpr std::uint8_t kDataIn = 1;
inline constexpr std::uint8_t kDataOut = 2;
inline constexpr std::uint8_t kErrDirection = 3;
inline constexpr std::uint8_t kNotFinished = 4;
inline constexpr std::uint8_t kErrLength = 5;
inline constexpr std::uint8_t kUnknownSubCommand = 6;
inline constexpr std::uint8_t kOutOfRange = 7;
inline constexpr std::uint8_t kUnknownCommand = 8;
inline constexpr std::uint8_t kHardwareError = 9;
inline constexpr std::uint8_t kDone = 0xFE;
inline constexpr std::uint16_t kDefaultDataControlSize = 8;
}  // namespace xu

// One kind of chip: what it answers and how big its memories are.
struct ChipPersonality {
  const char* name;  // the topology's chip=
  std::uint8_t chipId[2];  // registers 0xFE21, 0xFE22
  std::uint16_t kindId;    // status area bytes 4-5
  std::uint8_t icByte;     // status area byte 64
  std::uint32_t eeprom8Size;
  std::uint32_t eeprom16Size;
  std::uint32_t otpSize;
  std::array<std::uint16_t, 4> dataControlSizes;  // sizes the 00 16 command accepts
};
// The row for chip=; an unknown name gets the default chip's row.
const ChipPersonality& PersonalityFor(const std::string& chip);
const std::vector<ChipPersonality>& Personalities();

enum class MemoryKind { kSpi, kEeprom8, kEeprom16, kOtp };

// One memory as a file in the device's bench folder, so that what one
// process programs the next one reads back (the file is changed in place,
// never replaced).
class ChipMemory {
 public:
  enum class Program { kOverwrite, kAnd, kOr };
  ChipMemory(std::filesystem::path file, std::uint32_t size, std::uint8_t erased,
             const std::filesystem::path& factory = {});
  ~ChipMemory();
  ChipMemory(const ChipMemory&) = delete;
  ChipMemory& operator=(const ChipMemory&) = delete;
  std::uint32_t Size() const { return size_; }
  std::uint8_t Erased() const { return erased_; }
  std::vector<std::uint8_t> Read(std::uint32_t address, std::uint32_t length) const;
  void Write(std::uint32_t address, const std::vector<std::uint8_t>& data, Program how);
  void Fill(std::uint32_t address, std::uint32_t length, std::uint8_t value);
  const std::filesystem::path& File() const { return file_; }

 private:
  void Ensure(const std::filesystem::path& factory) const;
  std::filesystem::path file_;
  std::uint32_t size_;
  std::uint8_t erased_;
  // Kept open: a memory moves a few bytes per request, and every request
  // reaches the file in place, so other processes see it at once.
  int fd_ = -1;
};
// <bench>/devices/NAME/<spi|eeprom8|eeprom16|otp>.bin
std::filesystem::path MemoryFile(const std::string& device, MemoryKind kind);

// A decoded command: the 8-byte block's fields.
struct ChipCommand {
  std::uint8_t group = 0;
  std::uint8_t opcode = 0;
  std::uint16_t p1 = 0, p2 = 0, p3 = 0;
  std::uint32_t address = 0;  // as the operation forms it
  std::uint32_t length = 0;   // of the data phase
};

class ChipModel;
// One device operation, reached by any front end.
struct ChipOp {
  enum class Data { kNone, kIn, kOut };
  enum class Address { kNone, kP1, kP3P1 };  // 16-bit p1, or p3 << 16 | p1
  std::uint8_t group;
  std::uint8_t opcode;
  Data data;
  Address address;
  std::uint16_t fixedLength;  // 0: the length is p2
  // Range check; the command is refused with kOutOfRange when false.
  bool (ChipModel::*fits)(const ChipCommand&) const;
  void (ChipModel::*read)(const ChipCommand&, std::vector<std::uint8_t>&);
  void (ChipModel::*write)(const ChipCommand&, const std::vector<std::uint8_t>&);
  void (ChipModel::*act)(const ChipCommand&);
};

class ChipModel : public ControlHandler {
 public:
  explicit ChipModel(const DeviceSpec& spec);
  Result Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                 std::vector<std::uint8_t>& in) override;

  const ChipPersonality& Personality() const { return personality_; }
  const std::string& Device() const { return device_; }
  std::uint8_t Register(std::uint16_t address) const;
  void SetRegister(std::uint16_t address, std::uint8_t value);
  // 256 pieces of 8 bytes; the vendor-information block is its first 96,
  // status page 0 its first 104. Shows the code the chip runs (ChipResets::Mode).
  std::vector<std::uint8_t> StatusArea() const;
  // The eight version bytes of the code the chip runs, in the image's order;
  // none in ROM.
  std::optional<std::array<std::uint8_t, 8>> RunningCodeVersion() const;
  // Made on first use; the file may already hold another process's writes.
  ChipMemory& Memory(MemoryKind kind) const;
  std::uint16_t DataControlSize() const;
  std::uint8_t CommandStatus() const;
  // How many resets the device took since it arrived.
  std::uint32_t Resets() const;

  // What the extension unit has pending, for fault matching by opcode or address.
  struct Pending {
    bool active = false;
    bool in = false;
    ChipCommand command;
    std::uint32_t position = 0;  // bytes of the data phase already moved
  };
  Pending PendingPhase() const;
  // A fault sets the status the host finds in its failure report.
  void ForceStatus(std::uint8_t status);

  static const ChipOp* FindOp(std::uint8_t group, std::uint8_t opcode);

  // Operations of the table (device side).
  bool FitsNothing(const ChipCommand&) const { return true; }
  bool FitsRegisters(const ChipCommand& c) const;
  bool FitsStatusPiece(const ChipCommand& c) const;
  bool FitsSpi(const ChipCommand& c) const;
  bool FitsEeprom8(const ChipCommand& c) const;
  bool FitsEeprom16(const ChipCommand& c) const;
  bool FitsOtp(const ChipCommand& c) const;
  void ReadIdentity(const ChipCommand&, std::vector<std::uint8_t>& data);
  void ReadStatusPiece(const ChipCommand& c, std::vector<std::uint8_t>& data);
  void ReadRegisters(const ChipCommand& c, std::vector<std::uint8_t>& data);
  void WriteRegisters(const ChipCommand& c, const std::vector<std::uint8_t>& data);
  void SetDataControlSize(const ChipCommand& c);
  void Reset(const ChipCommand& c);
  void ReadSpi(const ChipCommand& c, std::vector<std::uint8_t>& data);
  void ProgramSpi(const ChipCommand& c, const std::vector<std::uint8_t>& data);
  void ReadSpiStatus(const ChipCommand&, std::vector<std::uint8_t>& data);
  void WriteSpiStatus(const ChipCommand&, const std::vector<std::uint8_t>& data);
  void EraseSpiChip(const ChipCommand&);
  void EraseSpiSector(const ChipCommand& c);
  void WriteSpiTag(const ChipCommand&);
  void ReadEeprom8(const ChipCommand& c, std::vector<std::uint8_t>& data);
  void WriteEeprom8(const ChipCommand& c, const std::vector<std::uint8_t>& data);
  void ReadEeprom16(const ChipCommand& c, std::vector<std::uint8_t>& data);
  void WriteEeprom16(const ChipCommand& c, const std::vector<std::uint8_t>& data);
  void ProgramOtp(const ChipCommand& c, const std::vector<std::uint8_t>& data);
  void ReadOtp(const ChipCommand& c, std::vector<std::uint8_t>& data);
  void ReadOtpFailures(const ChipCommand&, std::vector<std::uint8_t>& data);

 private:
  Result ExtensionUnit(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                       std::vector<std::uint8_t>& in);
  Result CommandControl(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                        std::vector<std::uint8_t>& in);
  Result DataControl(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                     std::vector<std::uint8_t>& in);
  Result Refuse(std::uint8_t status);
  // A register as the chip answers it: the boot-mode byte from its mode.
  std::uint8_t RegisterValue(std::uint32_t address) const;
  // The EEPROMs (chip_eeprom.cpp): a write through the WP input and the
  // stuck bytes; the boot from the device's own memory and its version.
  bool EepromProtected(const EepromSettings& s) const;
  void WriteEeprom(MemoryKind kind, std::uint32_t address, const std::vector<std::uint8_t>& data);
  std::optional<MemoryKind> EepromBootMemory() const;
  // Whether a reset into the code finds code to run in the boot memory.
  bool MemoryHoldsCode() const;
  std::vector<std::uint8_t> CodeVersionBytes() const;
  // The vendor-request front end: bRequest to the same operations.
  Result VendorRequest(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                       std::vector<std::uint8_t>& in);

  mutable std::mutex mutex_;
  std::string device_;
  ChipPersonality personality_;
  DeviceSpec spec_;
  std::vector<std::uint8_t> registers_;
  mutable std::vector<std::unique_ptr<ChipMemory>> memories_;  // by MemoryKind
  std::uint8_t spiStatus_ = 0;
  std::uint16_t dcs_ = xu::kDefaultDataControlSize;
  std::uint8_t status_ = xu::kIdle;
  std::uint32_t resets_ = 0;
  Pending pending_;
  std::vector<std::uint8_t> phase_;  // data of the pending phase
};

// Registers the chip model for every personality with the USB bus (once).
void InstallChipModel();
// The live model of a device of the current bench, or null.
std::shared_ptr<ChipModel> FindChipModel(const std::string& device);

// Puts the SPI flash front (sim/chip_spi.h) before every chip model. The USB
// bus installs it (with the NOR front) before its first device appears.
void InstallSpiFlash();

}  // namespace sim
