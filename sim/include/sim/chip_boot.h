// What the chip shows of the code it runs: the boot-mode byte (register
// 0xC2A8, or 0xC2A6 on the chip that keeps it there) follows the chip's mode
// since its last reset (ChipResets::Mode) and its family:
//   ROM code                      0x00
//   older family, code from SPI   0x08
//   newer family, code from SPI   0x20 (its ROM runs the SPI code)
// (The OTP forms 0x10 and 0x18 come with the OTP memory's boot.)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::uint16_t kBootModeRegister = 0xC2A8;
inline constexpr std::uint16_t kAltBootModeRegister = 0xC2A6;

// The byte a chip with these id bytes shows in this state.
std::uint8_t BootModeByte(std::uint8_t b0, std::uint8_t b1, bool runsCode);
std::uint16_t BootModeRegisterOf(std::uint8_t b0, std::uint8_t b1);
// Whether a register holds the boot-mode byte: the chip's own place, and
// 0xC2A8 on every chip (the host's cache-mode test reads it there).
bool IsBootModeRegister(std::uint8_t b0, std::uint8_t b1, std::uint32_t address);
// Whether the ROM finds code to run in the SPI flash: the older family looks
// for the tag, the newer one for a valid configuration block at 0xF000
// (their tag stays erased).
bool SpiHoldsCode(std::uint8_t b0, std::uint8_t b1, const std::vector<std::uint8_t>& tag,
                  const std::vector<std::uint8_t>& configHeader);

}  // namespace sim
