// The chips the bench knows, one row each.
#include <sim/chip_model.h>

#include <tv/vendor_constants.h>

namespace sim {

namespace {

// Holds the fixed table of chips, whose rows differ only in name and the two id bytes, and finds a
// row by exact name.
ChipPersonality Row(const char* name, tv::ChipIdBytes id) {
  return {name, {id.reg1, id.reg2}, 0x0001, 0x00, 0x10000, 0x10000, 0x4000, {8, 16, 32, 64}};
}

}  // namespace

const std::vector<ChipPersonality>& Personalities() {
  static const std::vector<ChipPersonality> rows = {
      Row("default", tv::kDefaultChipId), Row("VQ1", tv::kChipIdVQ1), Row("VQ2", tv::kChipIdVQ2),
      Row("VQ3", tv::kChipIdVQ3),         Row("VQ4", tv::kChipIdVQ4), Row("VQ5", tv::kChipIdVQ5),
      Row("VQ6", tv::kChipIdVQ6),
  };
  return rows;
}

const ChipPersonality& PersonalityFor(const std::string& chip) {
  for (const ChipPersonality& p : Personalities())
    if (chip == p.name) return p;
  // An unknown name gets the "default" row, so that row must stay first.
  return Personalities().front();
}

}  // namespace sim
