// The chip sets the flows tell apart by the two chip-id bytes (registers
// 0xFE21 and 0xFE22). The ids are ours to choose; every set is a row of the
// one table in ChipSets.cpp, built from the chip ids of tv/vendor_constants.h
// plus ids of family members the bench does not model.
#pragma once
#include <win/types.h>

#include <span>

struct ChipIdPair {
  BYTE b0 = 0;  // 0xFE21
  BYTE b1 = 0;  // 0xFE22
};

// The three forms the sets are written in.
constexpr WORD ChipClassKey(ChipIdPair id) { return static_cast<WORD>(((id.b1 & 0xF0) << 8) | (id.b0 & 0xF0)); }
constexpr WORD ChipWord(ChipIdPair id) { return static_cast<WORD>((id.b1 << 8) | id.b0); }
constexpr WORD ChipSwappedWord(ChipIdPair id) { return static_cast<WORD>((id.b0 << 8) | id.b1); }

// The newer chips, in the groups that say how each drives its SPI flash's
// write-protect line (tested in this order; every other chip is the default
// group and of the older family).
enum class WriteProtectGroup { kA, kB, kC, kD, kE, kDefault };

struct ChipSetTable {
  // A: the one swapped word, or its class key.
  WORD groupASwappedWord;
  WORD groupAKey;
  // B: its class key, unless the swapped word masked with 0xFFF0 is the excluded one.
  WORD groupBKey;
  WORD groupBExcluded;
  WORD groupCKey;
  WORD groupDKey;  // told apart further by a probe of the chip
  std::span<const WORD> groupEKeys;
  // Words of the chips that boot from SPI flash with boot commands 9 and 10.
  std::span<const WORD> spiBootWords;
  // The chip whose boot-mode byte is at 0xC2A6 instead of 0xC2A8.
  WORD altBootModeWord;
  // First device flag of the record.
  WORD classKey;
  // Cache test through the status page (as is class key 0).
  WORD entryModeKey;
  // Reset into ROM even when it does not run from its cache.
  WORD romResetKey;
};
const ChipSetTable& ChipSets();

WriteProtectGroup WriteProtectGroupOf(ChipIdPair id);
// The chips of groups A to E.
bool IsNewerChip(ChipIdPair id);
bool IsSpiBootChip(ChipIdPair id);
bool IsAltBootModeChip(ChipIdPair id);
bool IsClassKeyChip(ChipIdPair id);
bool IsEntryModeChip(ChipIdPair id);
bool IsRomResetChip(ChipIdPair id);
