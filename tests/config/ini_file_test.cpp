// The INI document: line rules, lookups and integer reading.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <win/console.h>

#include <fstream>
#include <string>

#include "config/IniFile.h"
#include "support/fixtures.h"

namespace {

// The tests feed text to a CIniFile from memory or from a file on the bench's disk and then read
// it back by name or by index. Load pairs the parser's result with what it printed, because a line
// that stops the parser is reported on the console while earlier lines stay in the document. Loads
// add to what the document already holds, so most cases start with a new object. SetString is used
// where a value must reach the integer reader without passing the line rules.
struct Loaded {
  bool ok;
  std::string console;
};

Loaded Load(CIniFile& ini, const wchar_t* text) {
  // The capture lives only for this call, so the text returned belongs to this load alone.
  win::console::Capture out;
  bool ok = ini.LoadFromText(text);
  return {ok, out.Text()};
}

TEST(IniFile, LineKindsKeepTextExactlyAsWritten) {
  CIniFile ini;
  ASSERT_TRUE(Load(ini, L"[Sec]\r\nKey=5 ; note\r\nbare\r\n a = 7\r\nv=a=b;c#d[e]\r\n").ok);
  EXPECT_EQ(ini.GetString("sec", "key", "?"), "5 ; note");
  EXPECT_EQ(ini.GetInt(0, "sec", "key"), 5);
  EXPECT_EQ(ini.GetString("Sec", "bare", "?"), "");
  // A bare key exists with an empty value, so it reads as 0; the default of 7 is for missing keys
  // only.
  EXPECT_EQ(ini.GetInt(7, "Sec", "bare"), 0);
  // Blanks before the equals sign belong to the key, so "a" is missing and only " a " finds the 7.
  // The blank in the value is kept as text and skipped by the integer reader.
  EXPECT_EQ(ini.GetInt(9, "Sec", "a"), 9);
  EXPECT_EQ(ini.GetInt(9, "Sec", " a "), 7);
  EXPECT_EQ(ini.GetString("Sec", " a ", "?"), " 7");
  EXPECT_EQ(ini.GetString("Sec", "v", "?"), "a=b;c#d[e]");
}

TEST(IniFile, ANonPrintableFirstCharacterStopsTheLoadAndKeepsEarlierLines) {
  // The message prints the character as a signed byte: the first UTF-8 byte of the second case is
  // 0xC3, and 195 - 256 gives -61.
  struct Case {
    const wchar_t* text;
    const char* message;
  } cases[] = {
      {L"[S]\nk=1\n\tx=2\nm=3", "Failing on char 9\n"},
      {L"[S]\nk=1\n\u00E9=2\nm=3", "Failing on char -61\n"},  // the first byte of its ANSI (UTF-8) form
      {L"[S]\nk=1\n\x7F\nm=3", "Failing on char 127\n"},
  };
  for (const auto& c : cases) {
    CIniFile ini;
    Loaded r = Load(ini, c.text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.console, c.message);
    EXPECT_EQ(ini.GetInt(0, "S", "k"), 1);
    EXPECT_EQ(ini.FindKey(0, "m"), -1);
  }
}

TEST(IniFile, RepeatedSectionsAndKeys) {
  CIniFile ini;
  ASSERT_TRUE(Load(ini, L"[S]\nk=1\n[s]\nk=2\nj=3").ok);
  ASSERT_EQ(ini.GetSectionCount(), 2);
  EXPECT_EQ(ini.GetSectionName(1), "s");
  // The second [s] adds a section, but its keys are stored by name and so land in the first match.
  // There k changes from 1 to 2 and j is appended, while section 1 stays empty.
  EXPECT_EQ(ini.GetSection(0).vecKeys, (std::vector<std::string>{"k", "j"}));
  EXPECT_EQ(ini.GetSection(0).vecValues, (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(ini.GetSection(1).vecKeys.empty());
}

TEST(IniFile, SectionLines) {
  CIniFile ini;
  ASSERT_TRUE(Load(ini, L"[A]\nx=1\n[B\ny=2\n]C[\nz=3\npre[D]]post\nw=4").ok);
  EXPECT_EQ(ini.GetInt(0, "A", "y"), 2);  // no ']' : ignored
  EXPECT_EQ(ini.GetInt(0, "A", "z"), 3);  // ']' before '[' : ignored
  // Text outside the brackets is dropped, so pre[D]]post names the section "D]".
  EXPECT_EQ(ini.GetInt(0, "D]", "w"), 4);  // the last ']' closes the name
  EXPECT_EQ(ini.GetSectionCount(), 2);
}

TEST(IniFile, CommentsGoToTheHeaderUntilASectionExists) {
  CIniFile ini;
  ASSERT_TRUE(Load(ini, L"; head\nx#tail\n[S]\n;in S\nk=1 ; not a comment").ok);
  // The line x#tail has no equals sign, so the text after # becomes a comment; in k=1 the ; comes
  // after the equals sign and stays in the value.
  EXPECT_EQ(ini.GetHeaderComments(), (std::vector<std::string>{" head", "tail"}));
  EXPECT_EQ(ini.GetSection(0).vecComments, (std::vector<std::string>{"in S"}));
  EXPECT_EQ(ini.GetInt(0, "S", "k"), 1);
  EXPECT_FALSE(ini.AddSectionComment("none", "x"));
}

TEST(IniFile, ResultIsWhetherTheDocumentHoldsASection) {
  // A key ahead of any section opens one with an empty name, which is why k=3 alone succeeds.
  struct Case {
    const wchar_t* text;
    bool ok;
  } cases[] = {
      {L"", false}, {L"\n\n\r\n", false}, {L"; only a comment", false}, {L"[broken", false}, {L"k=3", true},
  };
  for (const auto& c : cases) {
    CIniFile ini;
    EXPECT_EQ(Load(ini, c.text).ok, c.ok) << std::wstring(c.text).size();
  }
  CIniFile ini;
  Load(ini, L"k=3");
  EXPECT_EQ(ini.GetInt(0, "", "k"), 3);
  // Loads add up: an earlier section counts for a later load.
  EXPECT_TRUE(Load(ini, L"; nothing new").ok);
}

TEST(IniFile, GetIntReadsLikeStrtoulOf32Bits) {
  // A leading 0 means octal, so 010 is 8 and 09 stops at the 9 with 0. Values past 32 bits clamp
  // to 0xFFFFFFFF, which reads as -1 with either sign, and 2147483648 wraps to INT32_MIN.
  struct Case {
    const char* value;
    int want;
  } cases[] = {
      {"0x10", 16},     {"0XfF", 255},     {"0xF000", 61440}, {"010", 8},  {"09", 0},     {"-1", -1},
      {"0x", 0},        {"", 0},           {"abc", 0},        {"  42 x", 42}, {"+7", 7},  {"-0x10", -16},
      {"4294967295", -1}, {"4294967296", -1}, {"-4294967296", -1}, {"2147483648", INT32_MIN}, {"\t\r\n 5", 5},
  };
  for (const auto& c : cases) {
    CIniFile ini;
    ini.SetString("S", "k", c.value, true);
    EXPECT_EQ(ini.GetInt(10000, "S", "k"), c.want) << '"' << c.value << '"';
  }
  CIniFile ini;
  EXPECT_EQ(ini.GetInt(10000, "S", "missing"), 10000);
  EXPECT_EQ(ini.GetInt(-1, "S", "missing"), -1);
  EXPECT_EQ(ini.GetInt(INT32_MIN, "S", "missing"), INT32_MIN);
}

TEST(IniFile, ALongLineIsKeptWhole) {
  CIniFile ini;
  std::wstring value(400, L'v');
  ASSERT_TRUE(Load(ini, (L"[S]\nk=" + value + L"\n").c_str()).ok);
  EXPECT_EQ(ini.GetString("S", "k", "").size(), 400u);
}

TEST(IniFile, LookupsIgnoreTheCaseOfAsciiLettersOnly) {
  CIniFile ini;
  ASSERT_TRUE(Load(ini, L"[SEC]\nKEY=1").ok);
  EXPECT_EQ(ini.GetInt(0, "sec", "key"), 1);
  // The bytes C3 84 are a capital letter in UTF-8 and must pass unchanged; lowering single bytes
  // would break the character.
  EXPECT_EQ(ini.NormalizeCase("AbZ_\xC3\x84"), "abz_\xC3\x84");
}

TEST(IniFile, SetStringAndIndexedAccess) {
  CIniFile ini;
  // The last argument allows creation. Without it SetString only changes a key that exists, and a
  // refused call adds neither section nor key.
  EXPECT_FALSE(ini.SetString("S", "k", "1", false));
  EXPECT_TRUE(ini.SetString("S", "k", "1", true));
  EXPECT_FALSE(ini.SetString("S", "new", "1", false));
  EXPECT_TRUE(ini.SetString("s", "K", "2", false));
  EXPECT_EQ(ini.GetStringAt(0, "k", "?"), "2");
  EXPECT_EQ(ini.GetIntAt(0, 5, "k"), 2);
  EXPECT_EQ(ini.GetIntAt(1, 5, "k"), 5);
  EXPECT_EQ(ini.GetIntAt(-1, 5, "k"), 5);
  EXPECT_EQ(ini.FindKey(7, "k"), -1);
  // AddSection does not look for an existing name, so a second S gets index 1.
  EXPECT_EQ(ini.AddSection("S"), 1);
  ini.SetPath(L"C:\\a.ini");
  ini.Clear();
  EXPECT_EQ(ini.GetSectionCount(), 0);
  EXPECT_TRUE(ini.GetHeaderComments().empty());
  // Clear empties the sections and header comments but keeps the path, so the same object can load
  // its file again.
  EXPECT_STREQ(ini.GetPath(), L"C:\\a.ini");
}

class IniFileOnDisk : public ::testing::Test {
 protected:
  // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
  // statement, before the test reads the file.
  void Put(const std::string& bytes) { std::ofstream(platform::ToHostPath(path_), std::ios::binary) << bytes; }
  tvtest::FreshBench bench_;
  const wchar_t* path_ = L"C:\\Windows\\Temp\\ic.ini";
};

TEST_F(IniFileOnDisk, ReadsCrLfLinesAndALastLineWithoutLineFeed) {
  Put("[Chip]\r\nIc Name=ZV100\r\n\r\nConfigAddress=0x1F000");
  CIniFile ini(path_);
  EXPECT_TRUE(ini.LoadFromFile());
  EXPECT_EQ(ini.GetString("chip", "ic name", ""), "ZV100");
  EXPECT_EQ(ini.GetInt(0, "chip", "ConfigAddress"), 0x1F000);
}

TEST_F(IniFileOnDisk, AByteOrderMarkFailsOnTheFirstLine) {
  Put("\xEF\xBB\xBF[S]\r\nk=1\r\n");
  CIniFile ini(path_);
  win::console::Capture out;
  EXPECT_FALSE(ini.LoadFromFile());
  // The mark's first byte is 0xEF, and 239 - 256 gives -17.
  EXPECT_EQ(out.Text(), "Failing on char -17\n");
  EXPECT_EQ(ini.GetSectionCount(), 0);
}

TEST_F(IniFileOnDisk, AMissingFileLeavesTheDocumentUnchanged) {
  CIniFile ini(L"C:\\Windows\\Temp\\missing.ini");
  ini.SetString("Kept", "k", "1", true);
  win::console::Capture out;
  EXPECT_FALSE(ini.LoadFromFile());
  // A missing file prints nothing, unlike a line the parser stops on, though both return false.
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(ini.GetSectionCount(), 1);
}

}  // namespace
