// The IC-type table in built-in mode: the list, the selections, the chip
// match, the firmware-key map, the naming routines and the table lock.
#include <gtest/gtest.h>
#include <platform/resources.h>
#include <tv/vendor_constants.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "config/ICTypeIni.h"

namespace {

// The tests drive one process-wide IC-type table, reached through g_pICTypeIni, in the order the
// program uses it: reset the table, build its name list, select a text, then read settings from
// that text. Search repeats the first three steps for each list index until a chip's two register
// bytes match, and leaves the last table it made as the current one. Texts the built-in resources
// lack are supplied by overriding resource 2031, the text behind list index 5 and the default
// selection. The fixture puts the overrides, the tables and the two global settings back around
// each test.
std::vector<unsigned char> Text(const std::string& s) { return {s.begin(), s.end()}; }

// Restore runs before and after a test, so a test that stops at an ASSERT still leaves no
// override, table or bus type behind for the next one.
class ICTypeTable : public ::testing::Test {
 protected:
  void SetUp() override { Restore(); }
  void TearDown() override { Restore(); }
  static void Restore() {
    platform::resources::Reset();
    DeleteICTypeTables();
    g_nIniType = 0;
    g_nBusType = 0;
  }
  // The start-up sequence of the program on a fresh table.
  static CICTypeIni& StartUp() {
    // The calls depend on each other: the selection works on the list that BuildICIniList makes,
    // and ReadICTypeConfig reads the text that the selection loaded. The returned reference is
    // good only until the next reset replaces the table.
    CICTypeIni* t = ResetICTypeTable();
    t->BuildICIniList();
    t->SelectDefaultICIni();
    t->ReadICTypeConfig();
    return *t;
  }
  // The device identification's search: a fresh table for every entry tried.
  static bool Search(BYTE b1, BYTE b2) {
    // The lock spans the whole search because each pass replaces the table behind g_pICTypeIni. A
    // reader let in between two passes could meet a table whose list is not built yet.
    ICTypeTableGuard lock(ICTypeTableLock());
    // The count comes from a table that has no list yet, so it must not depend on BuildICIniList.
    const int n = ResetICTypeTable()->GetSearchCount();
    for (int i = 0; i < n; ++i) {
      CICTypeIni* t = ResetICTypeTable();
      t->BuildICIniList();
      // On a match the function returns at once, which keeps the matching table current for
      // callers that read the result through g_pICTypeIni.
      if (t->SelectICIniForChip(b1, b2, i)) return true;
    }
    return false;
  }
};

TEST_F(ICTypeTable, StartUpListsTheSixChipsInTableOrderAndLoadsTheVQ3Text) {
  // The bus type starts at 2 so that the 0 checked below proves that the start-up wrote it.
  g_nBusType = 2;
  CICTypeIni& t = StartUp();
  const wchar_t* want[] = {L"VQ4.ini", L"VQ6.ini", L"VQ5.ini", L"VQ1.ini", L"VQ2.ini", L"VQ3.ini"};
  ASSERT_EQ(t.GetICIniCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.GetICIniName(i), want[i]) << i;
  EXPECT_EQ(t.GetICIniName(6), L"");
  EXPECT_EQ(t.GetICIniName(-1), L"");
  EXPECT_EQ(t.GetString("Tarvolin Config", "Def Bin", ""), "FFU_VQ3");
  EXPECT_EQ(g_nBusType, 0);
  EXPECT_EQ(t.GetChipName(), L"VQ3");
  // Selecting a text by name does not take its ChipInfo, so the IC type stays 0 until a chip match
  // or GetChipInfo sets it.
  EXPECT_EQ(t.GetICType(), 0);
}

TEST_F(ICTypeTable, ADefaultNameNoRowGivesAfterUpperCasingLoadsTheFirstText) {
  CICTypeIni* t = ResetICTypeTable();
  t->BuildICIniList();
  // Upper-casing turns the name into VQ3.INI, which differs from the listed VQ3.ini. The fallback
  // is the VQ1 text, which is list index 3, and not the text of index 0, VQ4.ini.
  t->SetCurrentICIniName(L"vq3.ini");
  t->SelectDefaultICIni();
  EXPECT_EQ(t->GetString("Tarvolin Config", "Def Bin", ""), "FFU_VQ1");
}

TEST_F(ICTypeTable, EveryChipIdFindsItsTextAndIcTypeInSearchOrder) {
  // VQ4 and VQ1 each have two chip ids, and both ids must lead to the same text and IC type.
  struct Case {
    tv::ChipIdBytes id;
    const char* defBin;
    BYTE icType;
  } cases[] = {
      {tv::kChipIdVQ4, "FFU_VQ4", 24}, {tv::kChipIdVQ4Alt, "FFU_VQ4", 24}, {tv::kChipIdVQ6, "FFU_VQ6", 26},
      {tv::kChipIdVQ5, "FFU_VQ5", 25}, {tv::kChipIdVQ1, "FFU_VQ1", 17},    {tv::kChipIdVQ1Alt, "FFU_VQ1", 17},
      {tv::kChipIdVQ2, "FFU_VQ2", 23}, {tv::kChipIdVQ3, "FFU_VQ3", 21},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Search(c.id.reg1, c.id.reg2)) << c.defBin;
    EXPECT_EQ(g_pICTypeIni->GetString("Tarvolin Config", "Def Bin", ""), c.defBin);
    EXPECT_EQ(g_pICTypeIni->GetICType(), c.icType) << c.defBin;
    // The identification does not read the bus and chip name after its search.
    EXPECT_EQ(g_pICTypeIni->GetChipName(), L"");
  }
}

TEST_F(ICTypeTable, UnknownBytesMatchNothingAndTheLastEntryTriedStaysLoaded) {
  const BYTE unmasked[][2] = {{0x90, 0x10}, {0x41, 0x10}, {0xF0, 0xF0}, {0x00, 0x00}};
  for (const auto& b : unmasked) {
    EXPECT_FALSE(Search(b[0], b[1]));
    // The last pass tried index 5, so the VQ3 text is loaded although nothing matched. Callers
    // have to go by the search result or the IC type, not by the presence of a text.
    EXPECT_EQ(g_pICTypeIni->GetICType(), 0);
    EXPECT_EQ(g_pICTypeIni->GetString("Tarvolin Config", "Def Bin", ""), "FFU_VQ3");
  }
}

TEST_F(ICTypeTable, AnIndexPastTheEndLoadsNothingAndMatchesNothing) {
  CICTypeIni* t = ResetICTypeTable();
  t->BuildICIniList();
  t->SelectDefaultICIni();
  // The bytes are those of VQ3, so only the index can make this fail: the list runs from 0 to 5.
  EXPECT_FALSE(t->SelectICIniForChip(tv::kChipIdVQ3.reg1, tv::kChipIdVQ3.reg2, 6));
  // The bad index also drops the VQ3 text selected before, so no stale sections remain to be read.
  EXPECT_EQ(t->GetSectionCount(), 0);
  t->SelectICIni(-1);
  EXPECT_EQ(t->GetSectionCount(), 0);
}

TEST_F(ICTypeTable, RegisterSectionsWithGapsAreAllSearchedAndMatchLeavesTypeAlone) {
  platform::resources::Override(L"ICINI", 2031,
                                Text("[Camera_Register_00]\r\nICRegister1=0x10\r\nICRegister2=0x20\r\nChipInfo=5\r\n"
                                     "[Camera_Register_05]\r\nICRegister1=0x1A0\r\nICRegister2=0x30\r\nChipInfo=0x115\r\n"
                                     "[Camera_Register_10]\r\nICRegister1=0x50\r\nICRegister2=0x50\r\nChipInfo=9\r\n"));
  CICTypeIni* t = ResetICTypeTable();
  t->BuildICIniList();
  // The second row compares 0x1A0 as 0xA0 and stores 0x115 as 0x15. The last row pairs the first
  // register of section 00 with the second of section 05, which shows that both bytes must match
  // within one section.
  struct Case {
    BYTE b1, b2;
    BOOL match;
    BYTE icType;
  } cases[] = {
      {0x10, 0x20, TRUE, 5},
      {0xA0, 0x30, TRUE, 0x15},  // low 8 bits of register and ChipInfo
      {0x50, 0x50, FALSE, 0},    // section 0x10 lies past the sixteen looked at
      {0x10, 0x30, FALSE, 0},
  };
  for (const Case& c : cases) {
    // A failed match does not write the IC type, so without this reset the third row would still
    // see 0x15 from the second.
    t->SetICType(0);
    EXPECT_EQ(t->SelectICIniForChip(c.b1, c.b2, 5), c.match) << int(c.b1);
    EXPECT_EQ(t->GetICType(), c.icType) << int(c.b1);
  }
}

TEST_F(ICTypeTable, FirmwareKeysCompareExactly) {
  CICTypeIni& t = StartUp();
  struct Case {
    const char* key;
    BOOL found;
    int id;
  } cases[] = {
      {"FFU_VQ1", TRUE, 3012}, {"FFU_VQ3", TRUE, 3018}, {"FFU_VQ4", TRUE, 3020}, {"FFU_VQ5", TRUE, 3023},
      {"FFU_VQ2", TRUE, 3045}, {"FFU_VQ6", TRUE, 3046}, {"ffu_vq3", FALSE, -7}, {"FFU_VQ3 ", FALSE, -7},
      {"", FALSE, -7},
  };
  for (const Case& c : cases) {
    // The odd start value shows that a miss leaves the output untouched; the found flag is what
    // tells a caller whether the id counts.
    int id = -7;
    EXPECT_EQ(t.FindFFUResourceId(c.key, id), c.found) << c.key;
    EXPECT_EQ(id, c.id) << c.key;
  }
}

TEST_F(ICTypeTable, TheKeyMapHoldsFiftyFourRowsAndEveryBoardKeyIsUpperCaseHex) {
  CICTypeIni& t = StartUp();
  EXPECT_EQ(t.GetFwKeyMap().size(), 54u);
  for (const tv::BoardRow& b : tv::kBoardRows) {
    char key[32];
    // Four padded upper-case digits are needed because keys compare exactly: 0x2C7D and 0x5E31
    // give FFU_2C7D_5E31, followed by the letter if the row has one.
    std::snprintf(key, sizeof key, "FFU_%04X_%04X%s", b.vid, b.pid, b.letter);
    int id = 0;
    ASSERT_TRUE(t.FindFFUResourceId(key, id)) << key;
    EXPECT_EQ(id, b.imageId);
    // The three ids left out lie inside the board range but belong to the chip keys of VQ5, VQ2
    // and VQ6.
    EXPECT_TRUE(id >= 3021 && id <= 3083 && id != 3023 && id != 3045 && id != 3046) << id;
  }
  // This board exists only with a letter, and a lookup without it must miss instead of picking H
  // or L.
  int id = 0;
  EXPECT_TRUE(t.FindFFUResourceId("FFU_2C7D_6A20H", id));
  EXPECT_TRUE(t.FindFFUResourceId("FFU_2C7D_6A20L", id));
  EXPECT_FALSE(t.FindFFUResourceId("FFU_2C7D_6A20", id));
}

TEST_F(ICTypeTable, GetFwResourceIdGivesZeroWithoutListAndLeavesTheIdForUnknownKeys) {
  CICTypeIni* t = ResetICTypeTable();
  // Without a list the id is overwritten with 0, while an unknown key with a list keeps the
  // caller's value. A caller must therefore preset the id to recognise a miss.
  int id = 55;
  t->GetFwResourceId(L"FFU_VQ3", id);
  EXPECT_EQ(id, 0);
  t->BuildICIniList();
  t->GetFwResourceId(L"FFU_2C7D_5E31", id);
  EXPECT_EQ(id, 3021);
  id = 55;
  t->GetFwResourceId(L"FFU_0000_0000", id);
  EXPECT_EQ(id, 55);
}

TEST_F(ICTypeTable, DefBinNamesAKeyOfTheMap) {
  CICTypeIni& t = StartUp();
  int id = -1;
  EXPECT_TRUE(t.GetDefBinResourceId(id));
  EXPECT_EQ(id, 3018);
  platform::resources::Override(L"ICINI", 2031, Text("[Tarvolin Config]\r\nDef Bin=FFU_NONE\r\n"));
  // The override shows only once the text is selected again; the table keeps what it has already
  // loaded.
  t.SelectDefaultICIni();
  id = -1;
  EXPECT_FALSE(t.GetDefBinResourceId(id));
  EXPECT_EQ(id, -1);
}

TEST_F(ICTypeTable, BusTypeTakesOnlyExactMapKeysAndTheChipNameIsAlwaysRead) {
  // MIPI gives 2 and PCIE gives 1. The lower-case usb and the text without a section leave the old
  // bus type, while the chip name becomes empty wherever Ic Name is absent.
  struct Case {
    const char* text;
    int before, after;
    const wchar_t* chip;
  } cases[] = {
      {"[Tarvolin Config]\r\nBus Type=MIPI\r\nIc Name=VQ9\r\n", 0, 2, L"VQ9"},
      {"[Tarvolin Config]\r\nBus Type=PCIE\r\n", 0, 1, L""},
      {"[Tarvolin Config]\r\nBus Type=usb\r\nIc Name=VQ3\r\n", 2, 2, L"VQ3"},
      {"no section at all\r\n", 1, 1, L""},
  };
  for (const Case& c : cases) {
    platform::resources::Override(L"ICINI", 2031, Text(c.text));
    CICTypeIni* t = ResetICTypeTable();
    t->BuildICIniList();
    t->SelectDefaultICIni();
    g_nBusType = c.before;
    t->ReadICTypeConfig();
    EXPECT_EQ(g_nBusType, c.after) << c.text;
    EXPECT_EQ(t->GetChipName(), c.chip) << c.text;
  }
}

TEST_F(ICTypeTable, EverySelectionEmptiesTheChipName) {
  CICTypeIni& t = StartUp();
  ASSERT_EQ(t.GetChipName(), L"VQ3");
  t.SelectICIni(3);
  EXPECT_EQ(t.GetChipName(), L"");
  t.ReadICName();
  EXPECT_EQ(t.GetChipName(), L"VQ1");
  // Bytes 0 and 0 match no chip, so this shows that even a failed match clears the name read just
  // before.
  t.SelectICIniForChip(0, 0, 0);
  EXPECT_EQ(t.GetChipName(), L"");
}

TEST_F(ICTypeTable, LoadIniResourceFailsOnlyForMissingOrEmptyResources) {
  CICTypeIni t;
  platform::resources::Hide(L"ICINI", 2031);
  EXPECT_FALSE(t.LoadIniResource(2031));
  platform::resources::Override(L"ICINI", 2031, {});
  EXPECT_FALSE(t.LoadIniResource(2031));
  EXPECT_EQ(t.GetLoadedText(), L"");
  // A text the parser stops on still counts as loaded.
  platform::resources::Override(L"ICINI", 2031, Text("\x01garbage\r\n"));
  EXPECT_TRUE(t.LoadIniResource(2031));
  EXPECT_EQ(t.GetLoadedText(), L"\x01garbage\r\n");
  EXPECT_EQ(t.GetSectionCount(), 0);
}

TEST_F(ICTypeTable, VendorInfoReadsTheVendorSectionAndRefusesANullOut) {
  CICTypeIni* t = ResetICTypeTable();
  t->BuildICIniList();
  t->SelectICIni(3);  // VQ1
  int v = -1;
  EXPECT_FALSE(t->GetVendorInfo("ConfigAddress", nullptr));
  EXPECT_FALSE(t->GetConfigSize(nullptr));
  ASSERT_TRUE(t->GetVendorInfo("ConfigAddress", &v));
  EXPECT_EQ(v, 0xAE00);
  ASSERT_TRUE(t->GetVendorInfo("TagAddress", &v));
  EXPECT_EQ(v, 0xEFFE);
  ASSERT_TRUE(t->GetConfigSize(&v));
  EXPECT_EQ(v, 512);
  // A missing key still returns TRUE and writes 0 over the 512 from before, so TRUE does not prove
  // that the key exists.
  ASSERT_TRUE(t->GetVendorInfo("NoSuchKey", &v));
  EXPECT_EQ(v, 0);
}

TEST_F(ICTypeTable, GetChipInfoReadsSectionZeroOrKeepsTheCallersValue) {
  CICTypeIni t;
  EXPECT_FALSE(t.GetChipInfo(nullptr));
  t.LoadIniResource(2035);
  BYTE ic = 9;
  EXPECT_TRUE(t.GetChipInfo(&ic));
  EXPECT_EQ(ic, 26);
  EXPECT_EQ(t.GetICType(), 26);
  platform::resources::Override(L"ICINI", 2031, Text("[Camera_Register_01]\r\nChipInfo=21\r\n"));
  // The first text has a section 00 of its own; clearing it leaves the second text to be read
  // alone.
  t.Clear();
  t.LoadIniResource(2031);
  ic = 9;
  EXPECT_TRUE(t.GetChipInfo(&ic));
  EXPECT_EQ(ic, 9);
  // With no section 00 the caller's 9 is kept and also stored as the table's IC type, so the value
  // passed in matters.
  EXPECT_EQ(t.GetICType(), 9);
}

TEST_F(ICTypeTable, ConfigIniIsSkippedOnlyInItsExactCase) {
  CICTypeIni t;
  for (const wchar_t* n : {L"config.ini", L"CONFIG.INI", L"Config.ini", L"b.ini"}) t.AddICIniName(n);
  ASSERT_EQ(t.GetICIniCount(), 3);
  EXPECT_EQ(t.GetICIniName(0), L"CONFIG.INI");
  t.SetCurrentICIniName(L"b.ini");
  EXPECT_TRUE(t.IsCurrentICIniListed());
  t.SetCurrentICIniName(L"B.INI");
  EXPECT_FALSE(t.IsCurrentICIniListed());
}

TEST_F(ICTypeTable, NamingRoutines) {
  EXPECT_EQ(GetRegisterSectionName(0), "Camera_Register_00");
  EXPECT_EQ(GetRegisterSectionName(0x0F), "Camera_Register_0F");
  // Types 1 and 3 share a caption, as do 2 and 4; values without a memory name, such as 5 and -1,
  // give plain Camera.
  struct Case {
    int type;
    const wchar_t* caption;
  } cases[] = {{0, L"CameraFF"}, {1, L"CameraEE"}, {2, L"CameraMTP"}, {3, L"CameraEE"},
               {4, L"CameraMTP"}, {5, L"Camera"},  {6, L"CameraOTP"}, {-1, L"Camera"}};
  for (const Case& c : cases) EXPECT_EQ(GetMemoryTypeCaption(c.type), c.caption) << c.type;
}

TEST_F(ICTypeTable, TheVidPidListIsLoadedOnceAndKeepsItsText) {
  CICTypeIni* a = GetVidPidIni();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, GetVidPidIni());
  EXPECT_EQ(a, g_pVidPidIni);
  EXPECT_NE(a->GetLoadedText().Find(L"VID_2C7D&PID_5E31&REV_0100\r\n"), -1);
}

// Readers on one thread while another re-creates the table, as the UI thread
// and the worker do; every use holds the table lock.
TEST_F(ICTypeTable, ReadersAndASearchOnTwoThreadsNeverSeeAFreedTable) {
  StartUp();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; i < 40; ++i) Search(tv::kChipIdVQ1.reg1, tv::kChipIdVQ1.reg2);
    stop = true;
  });
  int reads = 0;
  while (!stop) {
    ICTypeTableGuard lock(ICTypeTableLock());
    int id = -1;
    if (g_pICTypeIni) g_pICTypeIni->GetFwResourceId(L"FFU_VQ3", id);
    // 3018 comes from a table with its list and 0 from one without. A remaining -1 would mean that
    // the reader found no table or no such key.
    EXPECT_TRUE(id == 3018 || id == 0);
    ++reads;
  }
  worker.join();
  EXPECT_GT(reads, 0);
}

}  // namespace
