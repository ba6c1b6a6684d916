// The built-in IC-type texts and the VID/PID list agree with the manifest
// and the constants header, and keep the shape the INI reader expects.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>
#include <win/resources.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/ICTypeIni.h"

namespace {

// The texts built into the program are compared with the tables in the vendor constants, so that
// neither can change alone. Some tests read the values through the INI reader, others take the raw
// bytes from here and split them with Lines to check the layout. A resource that is not found
// gives an empty string, which the callers notice because they expect content.
std::string Raw(WORD id) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"ICINI");
  if (!res) return {};
  return std::string(static_cast<const char*>(LockResource(LoadResource(nullptr, res))), SizeofResource(nullptr, res));
}

// Splits at CR LF only, so a lone LF stays inside its line where a test can find it. A closing CR
// LF adds no empty line: "a\r\nb\r\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    out.push_back(text.substr(pos, eol - pos));
    pos = eol + 2;
  }
  return out;
}

TEST(ICTypeResources, EachChipTextCarriesTheManifestValuesAndItsChipIds) {
  struct Case {
    const char* chip;
    const char* icName;
    std::vector<tv::ChipIdBytes> ids;
  } cases[] = {
      {"VQ1", "VQ1", {tv::kChipIdVQ1, tv::kChipIdVQ1Alt}}, {"VQ3", "VQ3", {tv::kChipIdVQ3}},
      {"VQ4", "VQ3", {tv::kChipIdVQ4, tv::kChipIdVQ4Alt}}, {"VQ5", "VQ3", {tv::kChipIdVQ5}},
      {"VQ2", "VQ3", {tv::kChipIdVQ2}},                    {"VQ6", "VQ3", {tv::kChipIdVQ6}},
  };
  CICTypeIni table;
  // Equal sizes make the test fail when a chip is added to the constants without a case here.
  ASSERT_EQ(std::size(tv::kChipRows), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    const tv::ChipRow* row = nullptr;
    for (const auto& r : tv::kChipRows)
      if (std::string(r.chip) == c.chip) row = &r;
    // Must stop the test, because row is dereferenced from here on.
    ASSERT_NE(row, nullptr);
    // Two tables are in use: t holds the text of this chip, while table looks up image names and
    // the built-in rows.
    CICTypeIni t;
    ASSERT_TRUE(t.LoadIniResource(row->iniId));
    EXPECT_EQ(t.GetString("Tarvolin Config", "Bus Type", ""), "USB");
    EXPECT_EQ(t.GetString("Tarvolin Config", "Ic Name", ""), c.icName);
    int id = 0;
    // The text names its image, and the lookup turns that name into the number that the manifest
    // row carries.
    ASSERT_TRUE(table.FindFFUResourceId(t.GetString("Tarvolin Config", "Def Bin", ""), id));
    EXPECT_EQ(id, row->imageId);
    EXPECT_EQ(t.GetInt(0, "Vendor Info M1", "ConfigAddress"), static_cast<int>(row->configAddress));
    EXPECT_EQ(t.GetInt(0, "Vendor Info M1", "ConfigSize"), static_cast<int>(row->configSize));
    EXPECT_EQ(t.GetInt(0, "Vendor Info M1", "TagAddress"), static_cast<int>(tv::kTagAddress));
    // Id number i belongs in register section i. A chip with two ids must have sections 0 and 1,
    // and the sections from 2 to 15 must be missing.
    for (BYTE i = 0; i < 16; ++i) {
      const std::string s = GetRegisterSectionName(i);
      if (i >= c.ids.size()) {
        EXPECT_LT(t.FindSection(s), 0) << s;
        continue;
      }
      EXPECT_EQ(t.GetInt(0, s, "ICRegister1"), c.ids[i].reg1) << s;
      EXPECT_EQ(t.GetInt(0, s, "ICRegister2"), c.ids[i].reg2) << s;
      EXPECT_EQ(t.GetInt(0, s, "ChipInfo"), row->icType) << s;
      // The flows keep only the high nibbles, and 0x00/0xF0 are failed reads.
      for (BYTE b : {c.ids[i].reg1, c.ids[i].reg2}) {
        EXPECT_EQ(b & 0x0F, 0);
        EXPECT_NE(b, 0x00);
        EXPECT_NE(b, 0xF0);
      }
    }
    // Built-in table row of the chip names the same text.
    bool listed = false;
    // The |= keeps an earlier match while the loop runs on over the other rows.
    for (const auto& r : table.GetBuiltinTable()) listed |= r.strChip == c.chip && r.wResourceId == row->iniId;
    EXPECT_TRUE(listed);
  }
}

// Chips are told apart by the two register values together. Two of them may share one value, but
// with both equal the first match would hide the other.
TEST(ICTypeResources, NoTwoChipsShareAnIdPair) {
  const tv::ChipIdBytes all[] = {tv::kChipIdVQ1, tv::kChipIdVQ1Alt, tv::kChipIdVQ2, tv::kChipIdVQ3,
                                 tv::kChipIdVQ4, tv::kChipIdVQ4Alt, tv::kChipIdVQ5, tv::kChipIdVQ6};
  for (size_t i = 0; i < std::size(all); ++i)
    for (size_t j = i + 1; j < std::size(all); ++j)
      EXPECT_FALSE(all[i].reg1 == all[j].reg1 && all[i].reg2 == all[j].reg2) << i << " " << j;
}

TEST(ICTypeResources, TextsAreCrLfLinesWithoutBlanksAroundTheEqualsSign) {
  for (WORD id : {2030, 2031, 2032, 2033, 2034, 2035, 3034}) {
    SCOPED_TRACE(id);
    const std::string text = Raw(id);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(static_cast<unsigned char>(text[0]), 0xEF);  // no BOM
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    // Compares only the first line end. Later ones are covered in the loop, where an LF without CR
    // would remain inside a line.
    EXPECT_EQ(text.find("\n") , text.find("\r\n") + 1);
    for (const std::string& line : Lines(text)) {
      EXPECT_LE(line.size(), 60u) << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
      // Blank lines and indented lines are both ruled out, so every line starts with its text.
      EXPECT_TRUE(!line.empty() && line[0] != ' ' && line[0] != '\t') << line;
      EXPECT_EQ(line.find(" ="), std::string::npos) << line;
      EXPECT_EQ(line.find("= "), std::string::npos) << line;
    }
  }
}

TEST(ICTypeResources, TheVidPidListIsTheManifestsLinesInOrder) {
  std::vector<std::string> lines = Lines(Raw(tv::kVidPidListResourceId));
  ASSERT_EQ(lines.size(), std::size(tv::kBuiltinVidPidList));
  int active = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const tv::VidPidRow& r = tv::kBuiltinVidPidList[i];
    char want[48];
    // A row that is not active is expected as the same text behind //, so the list still has one
    // line for each row, 8 + 54 = 62 in all.
    std::snprintf(want, sizeof want, "%sVID_%04X&PID_%04X&REV_%04X", r.active ? "" : "//", r.vid, r.pid, r.rev);
    EXPECT_EQ(lines[i], want);
    active += r.active;
  }
  EXPECT_EQ(active, 8);
  EXPECT_EQ(lines.size() - active, 54u);
  // The bench's default device is accepted.
  char dflt[32];
  std::snprintf(dflt, sizeof dflt, "VID_%04X&PID_%04X", tv::kMakerVendorId, tv::kDefaultProductId);
  // Searching backwards from position 0 tests for a prefix. A line starting with // would fail, so
  // the default device must be both first and active.
  EXPECT_EQ(lines[0].rfind(dflt, 0), 0u);
}

TEST(ICTypeResources, TheTwoBoardImagesOfTheVariantBoardAreKeyedHAndL) {
  int rows = 0;
  for (const auto& b : tv::kBoardRows) {
    const bool variant = b.vid == tv::kBoardVariantVendorId && b.pid == tv::kBoardVariantProductId;
    // The letter must be empty for all other boards and present for the variant, whose two images
    // share one vendor and product id and need something more to tell them apart.
    EXPECT_EQ(std::string(b.letter).empty(), !variant) << b.imageId;
    rows += variant;
  }
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(std::size(tv::kBoardRows), 48u);
}

TEST(ICTypeResources, TheStringTableNamesTheMemoryKinds) {
  const std::pair<UINT, const wchar_t*> want[] = {{42000, L"FF"}, {42001, L"EE"}, {42002, L"MTP"}, {42003, L"OTP"}};
  for (const auto& [id, text] : want) {
    CString s;
    // A missing string ends the test here, and the id in the message tells which one it was.
    ASSERT_TRUE(s.LoadString(id)) << id;
    EXPECT_EQ(s, text);
  }
}

}  // namespace
