// The bench's timing model: what a control transfer costs on the bus and
// what the chip's program and erase operations cost, spent as real waits on
// the platform clock and counted in the run's account (platform/run_account.h).
// Off unless the bench's timing.txt or ZEL_TIMING switches it on; off, each
// place that would charge costs one flag test.
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sim {

struct TimingProfile {
  const char* name = "off";  // off, full, high
  // Bus: a fixed cost per control transfer (a frame or a microframe) and one
  // per 64-byte packet of its data stage.
  double transferUs = 0;
  double packetUs = 0;
  // SPI NOR flash.
  double pageProgramUs = 0;  // per 256-byte page touched
  double sectorEraseMs = 0;  // 4 KB
  double blockEraseMs = 0;   // 64 KB
  double chipEraseMsPerMb = 0;
  // I2C EEPROM: one write cycle per page touched.
  double eepromPageWriteMs = 0;
  std::uint32_t eepromPageBytes = 64;
  // OTP.
  double otpByteUs = 0;

  bool On() const { return std::string_view(name) != "off"; }
};

// The built-in profiles by name ("off", "full", "high").
std::optional<TimingProfile> TimingProfileNamed(std::string_view name);

enum class ChipWork { kSpiProgram, kSectorErase, kBlockErase, kChipErase, kEepromWrite, kOtpProgram };

class Timing {
 public:
  // True when the model is on for this process's bench.
  static bool On() {
    const int s = state_.load(std::memory_order_relaxed);
    return s == kOn || (s == kUnknown && Load() == kOn);
  }
  static TimingProfile Profile();
  // Sets this process's profile, whatever the bench says (tests, benchmarks).
  static void Set(const TimingProfile& profile);
  // Forgets Set() and reads the bench's setting again at next use.
  static void Reload();

  // Costs in platform-clock nanoseconds.
  static std::uint64_t BusNs(const TimingProfile& p, std::uint32_t dataBytes);
  // address and bytes: what the operation covers (a chip erase: the whole memory).
  static std::uint64_t ChipNs(const TimingProfile& p, ChipWork work, std::uint32_t address, std::uint32_t bytes);

  // Spend and count a transfer's / an operation's time, when on.
  static void Transfer(std::uint32_t dataBytes);
  static void Chip(ChipWork work, std::uint32_t address, std::uint32_t bytes);

 private:
  enum : int { kUnknown, kOff, kOn };
  static int Load();
  static inline std::atomic<int> state_{kUnknown};
};

}  // namespace sim
