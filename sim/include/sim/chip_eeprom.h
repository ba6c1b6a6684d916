// The chip's I2C EEPROMs as the device sees them: the EEPROM's WP input,
// which a board wires to GPIOs of the chip (high, so protected, unless a
// wired GPIO drives it low: output enable set, level clear), writes that are
// acknowledged and dropped while it is high (as an I2C EEPROM does), bytes
// that will not write, and the ROM's boot of the code the EEPROM holds.
#pragma once
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace sim {

// The chip's GPIOs a board can wire to the EEPROM's WP input.
struct EepromPin {
  std::uint16_t enable;
  std::uint16_t level;
  std::uint8_t bit;
};
inline constexpr EepromPin kEepromPinA = {0xFEA0, 0xFEA6, 0x20};
inline constexpr EepromPin kEepromPinB = {0xFEA1, 0xFEA7, 0x02};

enum class EepromWp {
  kBoard,  // the board's default: pin A for a device whose own memory is an EEPROM, else tied low
  kLow,    // tied low: never protected
  kPinA,
  kPinB,
  kBoth,   // either pin driven low releases it
  kHigh,   // tied high (a pin the chip does not drive): always protected
};

// Per device of the current bench, kept across its arrivals; for both EEPROMs.
struct EepromSettings {
  EepromWp wp = EepromWp::kBoard;
  std::set<std::uint32_t> stuck;  // addresses whose byte keeps its value when written
};

class Eeprom {
 public:
  static void Configure(const std::string& device, const std::function<void(EepromSettings&)>& edit);
  static EepromSettings Settings(const std::string& device);
  // Settings of a device (all devices of the bench for "").
  static void Clear(const std::string& device = "");
};

// Byte 1 of the EEPROM is the tag of the block at its start: the ROM boots
// the EEPROM's code when it is 0xA5.
inline constexpr std::uint32_t kEepromTagOffset = 1;

}  // namespace sim
