// The ROM-mode reset decision, the chip sets it rests on, and the reset
// option loaded from the configuration.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>

#include <string>
#include <vector>

#include "config/Settings.h"
#include "flows/BootCommand.h"
#include "flows/ChipSets.h"
#include "flows/DevFlow.h"
#include "flows/ResetOption.h"

namespace {

// Checks how a reset command is chosen for a chip and how the option word behind that choice is
// built. Register pairs made from the id constants go first through the set predicates, then as
// RomResetInput through NeedsChipReread and ChooseRomReset, whose result holds the command, its
// argument and the boot mode code. The last tests go the other way, from configuration keys to
// g_dwResetOption and the flow's m_byResetMode. Both the option word and the configuration are
// global, so those tests run in a fixture that puts them back.
constexpr ChipIdPair Pair(tv::ChipIdBytes id) { return {id.reg1, id.reg2}; }

// One chip of each kind the bench knows.
constexpr ChipIdPair kPlain = Pair(tv::kChipIdVQ3);
constexpr ChipIdPair kClassKey = Pair(tv::kChipIdVQ1);
constexpr ChipIdPair kEntryMode = Pair(tv::kChipIdVQ1Alt);
constexpr ChipIdPair kRomReset = Pair(tv::kChipIdVQ4Alt);
constexpr ChipIdPair kNewer = Pair(tv::kChipIdVQ4);
constexpr ChipIdPair kAltBootMode = Pair(tv::kChipIdVQ5);
constexpr ChipIdPair kSpiBoot = Pair(tv::kChipIdVQ2);
constexpr ChipIdPair kSpiBoot2 = Pair(tv::kChipIdVQ6);

// A row states the answer of all six predicates for one id, so a chip that slips into a second set
// fails as surely as one missing from its own. A pair read as {0, 0} counts as an entry-mode chip,
// and 0x61 against 0x62 with the same second register shows that the first register decides
// whether that chip is newer.
TEST(ChipSets, EachChipOfTheBenchIsInTheSetsItsRoleNeeds) {
  const struct {
    const char* name;
    ChipIdPair id;
    bool newer, spiBoot, alt, classKey, entry, romReset;
  } cases[] = {
      {"VQ3 plain", kPlain, false, false, false, false, false, false},
      {"VQ1 class key", kClassKey, false, false, false, true, false, false},
      {"VQ1 alt entry mode", kEntryMode, false, false, false, false, true, false},
      {"VQ4 alt ROM reset", kRomReset, false, false, false, false, false, true},
      {"VQ4 newer", kNewer, true, false, false, false, false, false},
      {"VQ5 newer, alt boot mode", kAltBootMode, true, false, true, false, false, false},
      {"VQ2 SPI boot", kSpiBoot, true, true, false, false, false, false},
      {"VQ6 SPI boot", kSpiBoot2, true, true, false, false, false, false},
      {"nothing read", {0, 0}, false, false, false, false, true, false},
      {"VQ4 revision 1", {0x61, 0x10}, false, false, false, false, false, false},
      {"VQ4 revision 2", {0x62, 0x10}, true, false, false, false, false, false},
      {"the one full id", {0x95, 0x20}, true, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.newer, IsNewerChip(c.id)) << c.name;
    EXPECT_EQ(c.spiBoot, IsSpiBootChip(c.id)) << c.name;
    EXPECT_EQ(c.alt, IsAltBootModeChip(c.id)) << c.name;
    EXPECT_EQ(c.classKey, IsClassKeyChip(c.id)) << c.name;
    EXPECT_EQ(c.entry, IsEntryModeChip(c.id)) << c.name;
    EXPECT_EQ(c.romReset, IsRomResetChip(c.id)) << c.name;
  }
}

TEST(ChipSets, SpiBootChipsAreNewerAndNoSetValueLooksLikeAFailedRead) {
  // The words hold reg1 in the low byte and reg2 in the high byte, so 0x1062 would be split into
  // {0x62, 0x10}. Swapping the two halves would test ids that are not in the set.
  for (WORD w : ChipSets().spiBootWords) EXPECT_TRUE(IsNewerChip({static_cast<BYTE>(w), static_cast<BYTE>(w >> 8)}));
  const ChipSetTable& t = ChipSets();
  std::vector<WORD> keys = {t.groupAKey, t.groupBKey, t.groupCKey, t.groupDKey};
  keys.insert(keys.end(), t.groupEKeys.begin(), t.groupEKeys.end());
  // Four single keys plus the group E list must give eight, so the list has four entries. A new
  // key means changing this number as well, which keeps additions deliberate.
  EXPECT_EQ(8u, keys.size());
  for (WORD k : keys) {
    EXPECT_NE(0xF0F0, k);
    EXPECT_NE(0x0000, k);
  }
  const ChipIdPair failed = {0xFF, 0xFF};
  EXPECT_FALSE(IsNewerChip(failed));
  EXPECT_FALSE(IsClassKeyChip(failed));
  EXPECT_FALSE(IsRomResetChip(failed));
}

// The fields up to memory are inputs and the rest is the expected choice. With reset false, cmd,
// arg and zeroSpi0 are not compared, so their zeros in such a row mean nothing.
struct ResetCase {
  const char* name;
  ChipIdPair chip;
  bool cache;
  const wchar_t* text;
  bool normalReset;  // false: option bit 2 and reset mode 5
  int memory;
  bool reset;
  BYTE cmd, arg;
  bool zeroSpi0;
  BYTE bootModeCode;
};

// In cache mode a plain chip gets command 7 with argument 0, which becomes 2 for the fast reset
// and 6 for memory type 6. A newer chip gets argument 6, or 5 when fast. SPI boot chips get
// command 9 instead, and 10 with the SPI0 flag when the text is exactly "ROM&&SPI"; the lower-case
// row falls back to 9, so the comparison must stay case-sensitive.
TEST(RomResetDecision, ByChipCacheModeTextResetOptionAndMemoryType) {
  const ResetCase cases[] = {
      {"plain in ROM", kPlain, false, L"", true, 0, false, 0, 0, false, 1},
      {"ROM-reset chip in ROM", kRomReset, false, L"", true, 0, true, 7, 0, false, 0},
      {"plain in cache, fast reset", kPlain, true, L"", false, 0, true, 7, 2, false, 0},
      {"plain in cache", kPlain, true, L"", true, 0, true, 7, 0, false, 0},
      {"plain in cache, OTP", kPlain, true, L"", true, 6, true, 7, 6, false, 0},
      {"newer", kNewer, false, L"", true, 0, true, 7, 6, false, 0},
      {"newer in cache", kNewer, true, L"SPI", true, 6, true, 7, 6, false, 0},
      {"newer, fast reset", kNewer, true, L"", false, 0, true, 7, 5, false, 0},
      {"SPI boot from ROM&&SPI", kSpiBoot, true, L"ROM&&SPI", true, 0, true, 10, 0, true, 0},
      {"SPI boot from ROM", kSpiBoot2, false, L"ROM", false, 0, true, 9, 0, false, 0},
      {"SPI boot, text differs in case", kSpiBoot, true, L"rom&&spi", true, 0, true, 9, 0, false, 0},
  };
  for (const ResetCase& c : cases) {
    RomResetInput in;
    in.chip = c.chip;
    in.bCacheMode = c.cache;
    in.strBootModeText = c.text;
    // The fast reset is told in two places, the extra option bit and the reset mode. They are set
    // as a pair because loading the configuration also changes them together.
    in.dwResetOption = c.normalReset ? kResetOptInitial : (kResetOptInitial | kResetOptRomArg2);
    in.byResetMode = c.normalReset ? kResetModeNormal : kResetModeFast;
    in.nMemoryType = c.memory;
    // The second id is filled in just when it is asked for, and equals the first, so the reread
    // cannot alter what a row expects.
    if (NeedsChipReread(in)) in.chipAgain = c.chip;
    const RomResetChoice r = ChooseRomReset(in);
    EXPECT_EQ(c.reset, r.bReset) << c.name;
    // This code is compared before the early continue because it matters without a reset too: it
    // is 1 for the row that does not reset and 0 for the rows that do.
    EXPECT_EQ(c.bootModeCode, r.byBootModeCode) << c.name;
    if (!c.reset) continue;
    EXPECT_EQ(c.cmd, r.byCmd) << c.name;
    EXPECT_EQ(c.arg, r.byArg) << c.name;
    EXPECT_EQ(c.zeroSpi0, r.bZeroSpi0) << c.name;
  }
}

// A plain chip read twice outside its cache gives no reset in the table above. Here the second
// read returns the ROM-reset chip and a reset follows, so the decision must rest on chipAgain and
// not on chip.
TEST(RomResetDecision, OnlyAnOlderChipOutsideItsCacheIsReadAgainAndTheSecondReadDecides) {
  RomResetInput in;
  in.chip = kPlain;
  in.bCacheMode = false;
  EXPECT_TRUE(NeedsChipReread(in));
  in.chipAgain = kRomReset;
  EXPECT_TRUE(ChooseRomReset(in).bReset);
  in.bCacheMode = true;
  EXPECT_FALSE(NeedsChipReread(in));
  in.chip = kNewer;
  in.bCacheMode = false;
  EXPECT_FALSE(NeedsChipReread(in));
}

class ResetOptionLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfigGlobals();
    g_pConfigFile = new CIniFile(CString());
  }
  // The option word is set back by hand after the configuration globals, since the tests here
  // leave values such as 0x17 in it that would otherwise reach later tests.
  void TearDown() override {
    ResetConfigGlobals();
    g_dwResetOption = kResetOptInitial;
  }
};

// Bit 0 follows ResetToCache, bit 2 is set when Normal Reset is 0, and 0x12 is present in every
// row. So {1, 0} gives 0x12 | 0x01 | 0x04 = 0x17 with mode 5.
TEST_F(ResetOptionLoad, FromResetToCacheAndNormalReset) {
  const struct {
    int toCache, normal;
    DWORD option;
    BYTE mode;
  } cases[] = {{1, 1, 0x13, 6}, {0, 1, 0x12, 6}, {1, 0, 0x17, 5}, {0, 0, 0x16, 5}};
  for (const auto& c : cases) {
    SetConfigInt(cfg::kSection, "ResetToCache", c.toCache);
    SetConfigInt(cfg::kSection, "Normal Reset", c.normal);
    CDevFlow flow;
    // Mode 0 and option 0xFF are values no row expects, so a load that skips either one, or merely
    // adds bits to the old word, is caught.
    flow.m_byResetMode = 0;
    g_dwResetOption = 0xFF;
    flow.DEV_LoadResetOption();
    EXPECT_EQ(c.option, g_dwResetOption.load()) << c.toCache << c.normal;
    EXPECT_EQ(c.mode, flow.m_byResetMode) << c.toCache << c.normal;
  }
}

// Missing keys act as if both were 1, which gives 0x13 and mode 6. The fixture renews the
// configuration for each test, so keys set by another test cannot supply these values.
TEST_F(ResetOptionLoad, AbsentKeysGiveTheInitialWordAndEraseExSetsOnlyBitZero) {
  CDevFlow flow;
  flow.DEV_LoadResetOption();
  EXPECT_EQ(0x13u, g_dwResetOption.load());
  EXPECT_EQ(6, flow.m_byResetMode);
  SetResetToNewCode(false);
  EXPECT_EQ(0x12u, g_dwResetOption.load());
  // Starting from 0x16 shows that the fast-reset bit survives: setting bit 0 must give 0x17,
  // whereas rebuilding the word from its initial value would give 0x13.
  g_dwResetOption = 0x16;
  SetResetToNewCode(true);
  EXPECT_EQ(0x17u, g_dwResetOption.load());
}

}  // namespace
