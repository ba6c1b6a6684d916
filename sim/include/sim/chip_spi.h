// The chip's SPI serial flash as the device sees it: a status register with
// busy, write-enable, block-protect and status-protect bits, the flash's
// write-protect pin driven by chip registers, erase and page program that can
// only clear bits, a 64 KB block erase with its completion poll, and the
// asynchronous command engine. It sits in front of the chip model
// (SpiFlashFront) and takes the SPI requests of both carriers; everything
// else goes to the model unchanged.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sim/chip_model.h>

namespace sim {

namespace spi {
inline constexpr std::uint8_t kBusy = 0x01;        // WIP
inline constexpr std::uint8_t kWriteEnable = 0x02;  // WEL
inline constexpr std::uint8_t kBlockProtect = 0x1C;  // BP0-BP2
inline constexpr std::uint8_t kStatusProtect = 0x80;  // SRP: with WP# low the status register is read-only
inline constexpr std::uint8_t kProtectedStatus = 0x8C;
inline constexpr std::uint32_t kBlockSize = 0x10000;
}  // namespace spi

// One register pair that drives a write-protect line: the line is high only
// when `bit` is set in both the output-enable and the level register.
struct SpiPin {
  std::uint16_t enable;
  std::uint16_t level;
  std::uint8_t bit;
};
// The lines the chip with these id bytes wires to the flash's WP# (all must
// be high); `variant` is the second wiring of one family.
std::vector<SpiPin> SpiWriteProtectPins(std::uint8_t b0, std::uint8_t b1, bool variant);
// The family with the wiring probe (register 0x051B / 0x050F).
bool SpiHasVariantProbe(std::uint8_t b0, std::uint8_t b1);

// What the bench's flash does, per device; kept across the device's arrivals.
struct SpiFlashSettings {
  // The status register's non-volatile bits (SRP, BP): as a new part ships
  // unprotected; what the last accepted status write left.
  std::uint8_t status = 0x00;
  std::uint32_t busyPollsAfterWriteSr = 0;  // status reads that still show WIP
  std::uint32_t busyPollsAfterErase = 0;
  bool busyStuck = false;      // WIP never clears
  bool statusStuck = false;    // status writes are taken and change nothing
  bool variantWiring = false;  // the probe family's second wiring
  // Bits (mask) at an address that stay 1 when programmed / 0 when erased.
  std::map<std::uint32_t, std::uint8_t> unprogrammable;
  std::map<std::uint32_t, std::uint8_t> unerasable;
  std::uint64_t eraseMs = 0;    // platform time an erase takes
  std::uint64_t programMs = 0;  // platform time a program command takes
  std::uint32_t failErases = 0;        // vendor-request erases refused (stall)
  // Status bytes the asynchronous command reports, one per poll (the last repeats).
  std::vector<std::uint8_t> asyncStatus = {2};
};

// One thing the flash saw, in order.
struct SpiEvent {
  enum class Kind {
    kRegisterRead,
    kRegisterWrite,
    kReadStatus,
    kWriteStatus,
    kEraseChip,
    kEraseSector,
    kEraseBlock,
    kEraseBlockPoll,
    kProgram,
    kRead,
    kTag,
    kReset,
    kAsyncStart,
    kAsyncStatus,
  };
  std::uint64_t t = 0;  // platform-clock milliseconds
  Kind kind = Kind::kRead;
  bool vendor = false;  // by vendor request, else by the extension unit
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  std::uint8_t value = 0;    // register byte, status value, reset command, status answered
  bool accepted = true;      // a status write the flash took; a program or erase that changed cells
};

class SpiFlash {
 public:
  static void Configure(const std::string& device, const std::function<void(SpiFlashSettings&)>& edit);
  static SpiFlashSettings Settings(const std::string& device);
  static std::vector<SpiEvent> Events(const std::string& device);
  static void ClearEvents(const std::string& device);
  // Settings and events of a device (all devices for "").
  static void Clear(const std::string& device = "");
  // Appends to the device's events (the front end).
  static void Record(const std::string& device, SpiEvent event);
};

// The SPI front of one device's chip model.
class SpiFlashFront : public ControlHandler {
 public:
  explicit SpiFlashFront(std::shared_ptr<ChipModel> model);
  Result Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                 std::vector<std::uint8_t>& in) override;
  bool WriteProtectHigh() const;

 private:
  Result Vendor(const SetupPacket& setup, const std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& in);
  Result CommandBlock(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                      std::vector<std::uint8_t>& in);
  Result DataOut(const SetupPacket& setup, const std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& in);
  Result DataIn(const SetupPacket& setup, const std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& in);

  // Device-side semantics shared by both carriers.
  std::uint8_t ReadStatus(bool vendor);
  void WriteStatus(std::uint8_t value, bool vendor);
  bool Protected() const;
  void AfterErase(std::uint32_t address, std::uint32_t length, const std::vector<std::uint8_t>& before);
  void AfterProgram(std::uint32_t address, const std::vector<std::uint8_t>& before);
  void Program(std::uint32_t address, const std::vector<std::uint8_t>& data, bool vendor);
  bool EraseRange(std::uint32_t address, std::uint32_t length, SpiEvent::Kind kind, bool vendor);
  void AfterRegisterWrite(std::uint16_t address, std::uint8_t value, bool vendor);

  std::shared_ptr<ChipModel> model_;
  std::string device_;
  mutable std::mutex mutex_;
  std::uint8_t status_ = 0;
  std::uint32_t busyPolls_ = 0;
  std::uint32_t blockPolls_ = 0;  // block-erase polls still busy (ChipVendorKnobs)
  std::size_t asyncPosition_ = 0;
  std::optional<std::uint8_t> statusReply_;  // the byte an extension-unit status read returns
};

// Puts the SPI front before every chip model the bench makes (once).
void InstallSpiFlash();

}  // namespace sim
