// The boot-mode byte of a chip, by its family and whether it runs code; the
// chip model answers the register from it (ChipModel::RegisterValue).
#include <sim/chip_boot.h>

#include <algorithm>
#include <iterator>

#include <sim/chip_model.h>
#include <tv/vendor_constants.h>

namespace sim {

namespace {

constexpr std::uint8_t kRom = 0x00, kSpi = 0x08, kRomSpi = 0x20;

bool Is(std::uint8_t b0, std::uint8_t b1, tv::ChipIdBytes id) {
  return (b0 & 0xF0) == (id.reg1 & 0xF0) && (b1 & 0xF0) == (id.reg2 & 0xF0);
}

// The family whose ROM loads code from SPI or OTP and says which.
constexpr tv::ChipIdBytes kNewerFamily[] = {tv::kChipIdVQ2, tv::kChipIdVQ4, tv::kChipIdVQ5, tv::kChipIdVQ6};

bool Newer(std::uint8_t b0, std::uint8_t b1) {
  return std::any_of(std::begin(kNewerFamily), std::end(kNewerFamily), [&](tv::ChipIdBytes id) { return Is(b0, b1, id); });
}

}  // namespace

std::uint8_t BootModeByte(std::uint8_t b0, std::uint8_t b1, bool runsCode) {
  if (!runsCode) return kRom;
  return Newer(b0, b1) ? kRomSpi : kSpi;
}

std::uint16_t BootModeRegisterOf(std::uint8_t b0, std::uint8_t b1) {
  return Is(b0, b1, tv::kChipIdVQ5) ? kAltBootModeRegister : kBootModeRegister;
}

bool IsBootModeRegister(std::uint8_t b0, std::uint8_t b1, std::uint32_t address) {
  return address == kBootModeRegister || address == BootModeRegisterOf(b0, b1);
}

bool SpiHoldsCode(std::uint8_t b0, std::uint8_t b1, const std::vector<std::uint8_t>& tag,
                  const std::vector<std::uint8_t>& configHeader) {
  if (Newer(b0, b1))
    return configHeader.size() >= 2 && configHeader[0] == tv::kSpiFlashMemoryKind &&
           configHeader[1] == tv::kConfigHeaderTag;
  return std::equal(tag.begin(), tag.end(), std::begin(tv::kTagBytes), std::end(tv::kTagBytes));
}

}  // namespace sim
