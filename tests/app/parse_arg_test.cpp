// The console grammar: which command lines run, with what letter, file and
// device index, and what the refused ones leave behind (Result.txt "fail"
// only without "-f"; the invalid-parameter line on standard output).
#include <gtest/gtest.h>

#include <win/console.h>

#include <climits>
#include <string>

#include "app/CommandLine.h"
#include "app/ParseArg.h"
#include "app_test_util.h"
#include "config/FileUtil.h"
#include "config/MpConfig.h"
#include "flows/TraceLog.h"
#include "support/fixtures.h"

namespace {

// Runs a table of command tails through Parse_Arg_Normal and judges each by return value, parsed
// fields, captured console text and Result.txt. The fixture gives the global g_dwRomSize a known
// value before a row and restores it afterwards, since one accepted command changes it. A second
// table and two round-trip style tests cover the functions that split, build and trim a raw
// command line.
constexpr wchar_t kProgram[] = L"C:\\Tools\\T.exe";
// The doubled \r belongs to the expected text, which is compared exactly with what was captured.
const std::string kInvalid = "----------------: Fail --- Invalid parameter!\r\r\n";

// kFail means a Result.txt holding exactly "fail" and an empty console; kUntouched means that no
// Result.txt exists after the parse.
enum class ResultTxt { kUntouched, kFail };

// One command line and its outcome. Letter, path and index are compared only when ret is 1, so the
// refused rows carry 0 and empty text there as fillers.
struct GrammarRow {
  const wchar_t* tail;
  int ret;
  char letter;
  const wchar_t* path;
  int index;
  ResultTxt result;
  const wchar_t* program = kProgram;
};

class ParseArgGrammar : public ::testing::TestWithParam<GrammarRow> {
 protected:
  void SetUp() override {
    InitTraceLog();
    saved_ = g_dwRomSize;
    // 0x40000 differs from the 65536 that the letter 'Z' sets, so both a change and a missing
    // change can be seen.
    g_dwRomSize = 0x40000;
  }
  void TearDown() override {
    g_dwRomSize = saved_;
    CloseTraceLog();
  }
  DWORD saved_ = 0;
};

TEST_P(ParseArgGrammar, Row) {
  const GrammarRow& row = GetParam();
  tvtest::TempDir dir;
  CParseArg arg;
  arg.m_strResultDir = apptest::WinPath(dir.Path()).c_str();
  win::console::Capture out;
  // The program path is joined without quotes, so a path in a row must not contain blanks.
  const CString line = CString(row.program) + L" " + row.tail;

  EXPECT_EQ(arg.Parse_Arg_Normal(line), row.ret) << line.GetString();
  const bool bResultTxt = std::filesystem::exists(dir.Path() / "Result.txt");
  if (row.result == ResultTxt::kFail) {
    EXPECT_EQ(apptest::ReadBytes(dir.Path() / "Result.txt"), "fail");
    EXPECT_EQ(out.Text(), "");
  } else {
    EXPECT_FALSE(bResultTxt);
  }
  if (row.ret == 1) {
    EXPECT_EQ(arg.m_chOp, row.letter);
    EXPECT_EQ(std::wstring(arg.m_strFwPath.GetString()), row.path);
    EXPECT_EQ(arg.m_nFirstDevIndex, row.index);
    EXPECT_EQ(g_dwRomSize, row.letter == 'Z' ? 65536u : 0x40000u);
    EXPECT_EQ(out.Text(), "");
  } else {
    // A refused line leaves the operation at kNoOp, so no letter from a half-read line remains.
    EXPECT_EQ(arg.m_chOp, CParseArg::kNoOp);
    if (row.result == ResultTxt::kUntouched) {
      EXPECT_EQ(out.Text(), kInvalid);
    }
  }
}

constexpr auto U = ResultTxt::kUntouched;
constexpr auto F = ResultTxt::kFail;

INSTANTIATE_TEST_SUITE_P(
    Table, ParseArgGrammar,
    ::testing::Values(
        // No "-f" anywhere: "fail" into Result.txt and nothing printed.
        GrammarRow{L"x", 0, 0, L"", 0, F}, GrammarRow{L"/forcerestart x", 0, 0, L"", 0, F},
        GrammarRow{L"-write fw.qfw", 0, 0, L"", 0, F},
        // Counts outside 3..6 and wrong words: invalid, Result.txt untouched.
        GrammarRow{L"-f", 0, 0, L"", 0, U}, GrammarRow{L"-f FW.QFW", 0, 0, L"", 0, U},
        GrammarRow{L"-f firmware.bin", 0, 0, L"", 0, U}, GrammarRow{L"-f -writ fw.qfw", 0, 0, L"", 0, U},
        GrammarRow{L"-f -d 2 x", 0, 0, L"", 0, U}, GrammarRow{L"-x -f -write", 0, 0, L"", 0, U},
        GrammarRow{L"-write -f fw.qfw", 0, 0, L"", 0, U},
        GrammarRow{L"-f -write fw.qfw -d 2 extra", 0, 0, L"", 0, U},
        GrammarRow{L"a-fb", 0, 0, L"", 0, U},
        // "-f" found in the program's own path: invalid, not "fail".
        GrammarRow{L"x", 0, 0, L"", 0, U, L"C:\\my-fw\\T.exe"},
        // Accepted forms.
        GrammarRow{L"-f fw.qfw", 1, 'W', L"fw.qfw", 0, U}, GrammarRow{L"-f -write fw.qfw", 1, 'W', L"fw.qfw", 0, U},
        GrammarRow{L"-f -Write fw.qfw", 1, 'W', L"fw.qfw", 0, U},
        GrammarRow{L"-F -WRITE fw.qfw", 1, 'W', L"fw.qfw", 0, U},
        GrammarRow{L"-f x.qfw.bak", 1, 'W', L"x.qfw.bak", 0, U},
        GrammarRow{L"-f dir.qfw\\a.bin", 1, 'W', L"dir.qfw\\a.bin", 0, U},
        GrammarRow{L"-f -erase", 1, 'E', L"", 0, U}, GrammarRow{L"-f -verify fw.qfw", 1, 'V', L"fw.qfw", 0, U},
        GrammarRow{L"-f -version extra", 1, 'D', L"extra", 0, U},
        GrammarRow{L"-f -detect fw.qfw", 1, 'C', L"fw.qfw", 0, U},
        GrammarRow{L"-f -dumpotp otp.bin", 1, 'Y', L"otp.bin", 0, U},
        GrammarRow{L"-f -dumpspi out.bin", 1, 'Z', L"out.bin", 0, U},
        GrammarRow{L"-f -write fw.qfw -d 2", 1, 'W', L"fw.qfw", 2, U},
        GrammarRow{L"-f -write fw.qfw -D 7", 1, 'W', L"fw.qfw", 7, U},
        GrammarRow{L"-f -write fw.qfw -d", 1, 'W', L"fw.qfw", 0, U},
        GrammarRow{L"-f -write fw.qfw -D x", 1, 'W', L"fw.qfw", 0, U},
        GrammarRow{L"-f fw.qfw -d 2", 1, 'W', L"fw.qfw", 0, U},
        // The index saturates instead of wrapping.
        GrammarRow{L"-f -write fw.qfw -d 99999999999", 1, 'W', L"fw.qfw", INT_MAX, U},
        GrammarRow{L"-f -write fw.qfw -d -99999999999", 1, 'W', L"fw.qfw", INT_MIN, U},
        GrammarRow{L"-f -write fw.qfw -d -3", 1, 'W', L"fw.qfw", -3, U},
        GrammarRow{L"-f \"C:\\My FW\\a.qfw\"", 1, 'W', L"C:\\My FW\\a.qfw", 0, U},
        // A Linux absolute path is its Windows form on the root drive; a
        // Windows rooted or relative name stays as it is.
        GrammarRow{L"-f -write /home/me/fw/a.qfw", 1, 'W', L"Z:\\home\\me\\fw\\a.qfw", 0, U},
        GrammarRow{L"-f /home/me/a.qfw", 1, 'W', L"Z:\\home\\me\\a.qfw", 0, U},
        GrammarRow{L"-f -dumpspi /tmp/out.bin", 1, 'Z', L"Z:\\tmp\\out.bin", 0, U},
        GrammarRow{L"-f -write \\fw\\a.qfw", 1, 'W', L"\\fw\\a.qfw", 0, U},
        GrammarRow{L"-f -write fw/a.qfw", 1, 'W', L"fw/a.qfw", 0, U}));

TEST(ParseArg, ParseArgTakesTheProgramFolderAsResultFolderAndFormOne) {
  CParseArg arg;
  InitTraceLog();
  win::console::Capture out;
  // This line is refused for having too few arguments, yet the folder and form are set, so they do
  // not depend on a successful parse. Its "-f" also matters: without it a "fail" Result.txt would
  // be written into the program folder.
  arg.Parse_Arg(L"T.exe -f");
  CloseTraceLog();
  CString dir;
  GetModuleDirNoSlash(dir);
  EXPECT_EQ(arg.m_strResultDir, dir);
  EXPECT_EQ(arg.m_nSaveResultForm, 1);
}

// A raw command line and the arguments expected from it, the program name being the first.
struct SplitRow {
  const wchar_t* line;
  std::vector<std::wstring> args;
};

class CommandLineSplit : public ::testing::TestWithParam<SplitRow> {};

TEST_P(CommandLineSplit, AsCommandLineToArgvW) {
  std::vector<std::wstring> got;
  for (const CString& a : SplitCommandLine(GetParam().line)) got.emplace_back(a.GetString());
  EXPECT_EQ(got, GetParam().args);
}

// With n = 1, three backslashes and a quote give one backslash and a literal quote, while two
// backslashes and a quote give one backslash and close the quoted part. Several blanks separate
// like one, and an empty pair of quotes still yields an argument.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommandLineSplit,
    ::testing::Values(SplitRow{L"T.exe", {L"T.exe"}}, SplitRow{L"\"C:\\a b\\T.exe\" -f  x", {L"C:\\a b\\T.exe", L"-f", L"x"}},
                      SplitRow{L"T \"a b\" c", {L"T", L"a b", L"c"}},
                      SplitRow{L"T a\\\\\\\"b", {L"T", L"a\\\"b"}},      // 2n+1 backslashes: a quote
                      SplitRow{L"T \"a\\\\\" b", {L"T", L"a\\", L"b"}},   // 2n backslashes: n, then the quote
                      SplitRow{L"T a\\b\\\\c", {L"T", L"a\\b\\\\c"}},       // not before a quote: as they are
                      SplitRow{L"T \"\"", {L"T", L""}}));

TEST(CommandLineBuild, EveryArgumentComesBackUnchanged) {
  // The last entry is the hard one: its blank forces quotes, so its final backslash has to be
  // doubled or it would escape the closing quote. The empty entry needs quotes to survive at all.
  const std::vector<std::wstring> args = {L"Z:\\p q\\tarvolin", L"-f", L"a b", L"", L"x\\\"y", L"tail\\", L"c\\ d\\"};
  std::vector<std::wstring> got;
  for (const CString& a : SplitCommandLine(BuildCommandLine(args))) got.emplace_back(a.GetString());
  EXPECT_EQ(got, args);
}

TEST(CommandLineTail, LeadingBlanksAreSkippedAndTrailingOnesKept) {
  EXPECT_EQ(std::wstring(CommandLineTail(L"T.exe").GetString()), L"");
  // The program path holds a blank itself, so the tail must be looked for behind the closing
  // quote, not at the first blank.
  EXPECT_EQ(std::wstring(CommandLineTail(L"\"C:\\a b\\T.exe\"   /forcerestart ").GetString()), L"/forcerestart ");
}

}  // namespace
