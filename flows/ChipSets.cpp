#include "flows/ChipSets.h"

#include <algorithm>

#include <tv/vendor_constants.h>

namespace {

constexpr ChipIdPair Pair(tv::ChipIdBytes id) { return {id.reg1, id.reg2}; }

// VQ2, VQ5 and VQ6, then four later members of the newer family.
constexpr WORD kNewerKeys[] = {
    ChipClassKey(Pair(tv::kChipIdVQ2)), ChipClassKey(Pair(tv::kChipIdVQ5)), ChipClassKey(Pair(tv::kChipIdVQ6)),
    0x1090, 0x10A0, 0x10B0, 0x10C0,
};
// VQ2 and VQ6 carry their code in SPI flash behind the ROM.
constexpr WORD kSpiBootWords[] = {ChipWord(Pair(tv::kChipIdVQ2)), ChipWord(Pair(tv::kChipIdVQ6))};

constexpr ChipSetTable kTable = {
    kNewerKeys,
    ChipClassKey(Pair(tv::kChipIdVQ4)),
    0x6110,  // VQ4 revision 1 is of the older family
    0x9520,
    kSpiBootWords,
    ChipWord(Pair(tv::kChipIdVQ5)),
    ChipClassKey(Pair(tv::kChipIdVQ1)),
    ChipClassKey(Pair(tv::kChipIdVQ1Alt)),
    ChipClassKey(Pair(tv::kChipIdVQ4Alt)),
};

bool Contains(std::span<const WORD> set, WORD value) { return std::find(set.begin(), set.end(), value) != set.end(); }

}  // namespace

const ChipSetTable& ChipSets() { return kTable; }

bool IsNewerChip(ChipIdPair id) {
  const WORD k = ChipClassKey(id);
  if (Contains(kTable.newerKeys, k)) return true;
  if (k == kTable.newerKey8 && (ChipSwappedWord(id) & 0xFFF0) != kTable.newerKey8Excluded) return true;
  return ChipSwappedWord(id) == kTable.newerSwappedWord;
}

bool IsSpiBootChip(ChipIdPair id) { return Contains(kTable.spiBootWords, ChipWord(id)); }
bool IsAltBootModeChip(ChipIdPair id) { return ChipWord(id) == kTable.altBootModeWord; }
bool IsClassKeyChip(ChipIdPair id) { return ChipClassKey(id) == kTable.classKey; }
bool IsEntryModeChip(ChipIdPair id) {
  const WORD k = ChipClassKey(id);
  return k == 0 || k == kTable.entryModeKey;
}
bool IsRomResetChip(ChipIdPair id) { return ChipClassKey(id) == kTable.romResetKey; }
