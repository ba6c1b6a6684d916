// The chip's one-time-programmable memory as the device sees it: 16 KB of
// cells that read 0x00 until programmed and only ever gain 1-bits, a lock
// bit (bit 3 of register 0xFD0C) that refuses programming, and a fixture
// API that lays out the tables the host keeps in the OTP (a code area, 16
// five-byte VD entries at 16240, 16 four-byte ECC entries at 16320) as a
// test wants them, without going through the host.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include <sim/chip_model.h>

namespace sim {

namespace otp {
inline constexpr std::uint32_t kSize = 16384;
inline constexpr std::uint32_t kVDTable = 16240;
inline constexpr std::uint32_t kVDEntrySize = 5;
inline constexpr std::uint32_t kECCTable = 16320;
inline constexpr std::uint32_t kECCEntrySize = 4;
inline constexpr std::uint16_t kLockRegister = 0xFD0C;
inline constexpr std::uint8_t kLockBit = 0x08;
inline constexpr std::uint32_t kReportLength = 19;
inline constexpr int kReportPlaces = 9;
inline constexpr std::uint32_t kCodeArea = 16224;
inline constexpr std::uint32_t kVersionOffset = 283;
inline constexpr std::uint8_t kBootModeRomOtp = 0x10;  // "ROM&&OTP"
}  // namespace otp

// Fixture writes: the bytes are stored as they stand (not programmed), so a
// test can lay out any state, a damaged one too.
void SetOtpBytes(ChipMemory& otp, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
// Entry n: address and length big-endian, then the flag.
void SetOtpVDEntry(ChipMemory& otp, int n, std::uint16_t address, std::uint16_t length, std::uint8_t flag);
// Entry n: address big-endian, the correct value, the marker ('Z' in use).
void SetOtpECCEntry(ChipMemory& otp, int n, std::uint16_t address, std::uint8_t value, std::uint8_t marker);

// What the ROM boots from the OTP: the highest code block (flag 0x55) whose
// entry no ECC address covers, ECC applied; the code's version is the 8
// bytes at offset 283 of that block (where an image under 64 KB keeps it).
// None when there is no such block or it is too short to hold a version.
std::optional<std::array<std::uint8_t, 8>> OtpBootVersion(const ChipMemory& otp);

// What the bench's OTP does, per device; kept across the device's arrivals.
struct OtpSettings {
  bool locked = false;  // bit 3 of 0xFD0C
  // The lock sets once this many program commands have run.
  std::optional<std::uint32_t> lockAfterWrites;
  // Bits (mask) at an address that stay 0 when programmed.
  std::map<std::uint32_t, std::uint8_t> weak;
  // Fail reports the next program commands leave instead of their own, in
  // order (19 bytes each; shorter ones are padded with zeros).
  std::deque<std::vector<std::uint8_t>> craftedReports;
};

class OtpCells {
 public:
  static void Configure(const std::string& device, const std::function<void(OtpSettings&)>& edit);
  static OtpSettings Settings(const std::string& device);
  // Settings of a device (all devices for "").
  static void Clear(const std::string& device = "");
  // The lock register as the chip answers it.
  static std::uint8_t LockRegister(const std::string& device, std::uint8_t stored);

  // One program command (02 97: address, length, fail budget): the bytes in
  // order, each ORed in but for its weak bits; a byte fails when a 1-bit it
  // asks for did not take. Each failure goes into the next of the report's
  // nine places; once failures exceed the budget the command stops after
  // that byte and the stopping byte's address is the ninth place. Locked,
  // nothing is programmed and the command is refused. The command status
  // (kDone or kHardwareError) and the bytes programmed.
  static std::uint8_t Program(const std::string& device, ChipMemory& otp, std::uint32_t address,
                              const std::vector<std::uint8_t>& data, std::uint16_t budget, std::uint32_t& programmed);
  // 02 DC: byte 0 the failure count of the last program command, then up to
  // nine addresses, high byte first.
  static std::vector<std::uint8_t> Report(const std::string& device);
  // Program commands the device ran since the settings were cleared.
  static std::uint32_t Writes(const std::string& device);
};

}  // namespace sim
