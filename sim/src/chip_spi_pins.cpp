// How each chip family wires its SPI flash's WP# pin: register pairs of the
// chip (output enable, level) by the chip-id bytes at 0xFE21 and 0xFE22.
#include <sim/chip_spi.h>

#include <tv/vendor_constants.h>

namespace sim {

namespace {

std::uint16_t Key(std::uint8_t b0, std::uint8_t b1) { return static_cast<std::uint16_t>((b1 & 0xF0) << 8 | (b0 & 0xF0)); }
constexpr std::uint16_t KeyOf(tv::ChipIdBytes id) {
  return static_cast<std::uint16_t>((id.reg2 & 0xF0) << 8 | (id.reg1 & 0xF0));
}

struct Wiring {
  std::uint16_t key;
  SpiPin pin;
};
// clang-format off
constexpr Wiring kWirings[] = {
    {KeyOf(tv::kChipIdVQ5), {0x0404, 0x0406, 0x01}},
    {KeyOf(tv::kChipIdVQ4), {0x0650, 0x0652, 0x01}},
    {0x1090,                {0x0505, 0x0507, 0x01}},
    {KeyOf(tv::kChipIdVQ2), {0xFEC0, 0xFEC6, 0x01}},
    {0x10A0,                {0xFEC0, 0xFEC6, 0x01}},
    {0x10B0,                {0xFEC0, 0xFEC6, 0x01}},
    {0x10C0,                {0xFEC0, 0xFEC6, 0x01}},
};
// clang-format on
constexpr std::uint16_t kFullIdFamilyWord = 0x9520;  // b0 << 8 | b1, wired as VQ5
constexpr std::uint8_t kOlderStepping = 0x61;        // VQ4 parts with this b0 use the common wiring
constexpr std::uint16_t kProbeFamily = KeyOf(tv::kChipIdVQ6);
constexpr SpiPin kCommonPin = {0xFEA0, 0xFEA6, 0x01};
constexpr SpiPin kProbePin = {0x050C, 0x0512, 0x10};
constexpr SpiPin kVariantPin = {0x050A, 0x0510, 0x80};

}  // namespace

bool SpiHasVariantProbe(std::uint8_t b0, std::uint8_t b1) { return Key(b0, b1) == kProbeFamily; }

std::vector<SpiPin> SpiWriteProtectPins(std::uint8_t b0, std::uint8_t b1, bool variant) {
  if ((b0 << 8 | b1) == kFullIdFamilyWord) return {kWirings[0].pin};
  const std::uint16_t key = Key(b0, b1);
  if (key == kProbeFamily) return variant ? std::vector<SpiPin>{kVariantPin, kProbePin} : std::vector<SpiPin>{kProbePin};
  if (key == KeyOf(tv::kChipIdVQ4) && b0 == kOlderStepping) return {kCommonPin};
  for (const Wiring& w : kWirings)
    if (w.key == key) return {w.pin};
  return {kCommonPin};
}

}  // namespace sim
