#include "flows/ChipSets.h"

#include <algorithm>

#include <tv/vendor_constants.h>

namespace {

constexpr ChipIdPair Pair(tv::ChipIdBytes id) { return {id.reg1, id.reg2}; }

// VQ2 and three later members of the newer family the bench does not model.
constexpr WORD kGroupEKeys[] = {ChipClassKey(Pair(tv::kChipIdVQ2)), 0x10A0, 0x10B0, 0x10C0};
// VQ2 and VQ6 carry their code in SPI flash behind the ROM.
constexpr WORD kSpiBootWords[] = {ChipWord(Pair(tv::kChipIdVQ2)), ChipWord(Pair(tv::kChipIdVQ6))};

constexpr ChipSetTable kTable = {
    0x9520,  // a part of the VQ5 line under its own id
    ChipClassKey(Pair(tv::kChipIdVQ5)),
    ChipClassKey(Pair(tv::kChipIdVQ4)),
    0x6110,  // VQ4 revision 1 is of the older family
    0x1090,  // a later member the bench does not model
    ChipClassKey(Pair(tv::kChipIdVQ6)),
    kGroupEKeys,
    kSpiBootWords,
    ChipWord(Pair(tv::kChipIdVQ5)),
    ChipClassKey(Pair(tv::kChipIdVQ1)),
    ChipClassKey(Pair(tv::kChipIdVQ1Alt)),
    ChipClassKey(Pair(tv::kChipIdVQ4Alt)),
};

bool Contains(std::span<const WORD> set, WORD value) { return std::find(set.begin(), set.end(), value) != set.end(); }

}  // namespace

const ChipSetTable& ChipSets() { return kTable; }

WriteProtectGroup WriteProtectGroupOf(ChipIdPair id) {
  const WORD k = ChipClassKey(id);
  if (ChipSwappedWord(id) == kTable.groupASwappedWord || k == kTable.groupAKey) return WriteProtectGroup::kA;
  if (k == kTable.groupBKey && (ChipSwappedWord(id) & 0xFFF0) != kTable.groupBExcluded) return WriteProtectGroup::kB;
  if (k == kTable.groupCKey) return WriteProtectGroup::kC;
  if (k == kTable.groupDKey) return WriteProtectGroup::kD;
  if (Contains(kTable.groupEKeys, k)) return WriteProtectGroup::kE;
  return WriteProtectGroup::kDefault;
}

bool IsNewerChip(ChipIdPair id) { return WriteProtectGroupOf(id) != WriteProtectGroup::kDefault; }

bool IsSpiBootChip(ChipIdPair id) { return Contains(kTable.spiBootWords, ChipWord(id)); }
bool IsAltBootModeChip(ChipIdPair id) { return ChipWord(id) == kTable.altBootModeWord; }
bool IsClassKeyChip(ChipIdPair id) { return ChipClassKey(id) == kTable.classKey; }
bool IsEntryModeChip(ChipIdPair id) {
  const WORD k = ChipClassKey(id);
  return k == 0 || k == kTable.entryModeKey;
}
bool IsRomResetChip(ChipIdPair id) { return ChipClassKey(id) == kTable.romResetKey; }
