// burn_result.txt: the header lines of a new file, the fixed-width line, and
// the bytes the text-mode stream stores ("\r\n" as 0D 0D 0A).
#include <gtest/gtest.h>

#include <afx/file.h>
#include <platform/msgbox.h>
#include <win/user.h>

#include <string>

#include <sys/stat.h>

#include "app/BurnResult.h"
#include "app_test_util.h"
#include "support/fixtures.h"

namespace {

// std::tm counts years from 1900 and months from 0, so At(2024, 1, 5, ...) stores 124 and 0.
// Weekday and day of the year stay 0 and are not computed.
std::tm At(int y, int mo, int d, int h, int mi, int s) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return t;
}

const std::string kHeaders =
    "Update date       Update Time       Serial number              Result   ErrCode\r\r\n"
    "================  ================  =========================  =======  =======\r\r\n";

// Checks the text before it reaches a file, so the line still ends in a single "\r\n". An empty
// serial number keeps its comma and padding, which leaves the result column in place.
TEST(BurnResultLine, PassWithEmptySerialNumberAndStatusZero) {
  const CString line = FormatBurnResultLine(At(2024, 1, 5, 9, 3, 7), CString(), true, 0);
  EXPECT_EQ(std::wstring(line.GetString()),
            L"2024-01-05,       09:03:07,         ,                          Pass,    0:\r\n");
}

// The serial number and its comma fill 27 columns together: "ABC," is followed by 23 spaces. pass
// and status are independent inputs of the formatter.
struct LineRow {
  const wchar_t* sn;
  bool pass;
  int status;
  const char* stored;  // the line as the text stream stores it
};

class BurnResultFile : public ::testing::TestWithParam<LineRow> {};

TEST_P(BurnResultFile, FirstWriteIntoAMissingFileHasBothHeadersThenTheLine) {
  tvtest::TempDir dir;
  // OpenBurnResultFile takes no path, so the current folder decides where the file lands. Declared
  // after dir, this object is destroyed first and switches back before dir goes away.
  apptest::CurrentFolder cwd(dir.Path());
  CStdioFile file;
  ASSERT_TRUE(OpenBurnResultFile(file));
  file.WriteString(FormatBurnResultLine(At(2026, 12, 19, 23, 59, 1), GetParam().sn, GetParam().pass,
                                        GetParam().status));
  // Closing flushes the buffered text; the comparison below reads the file from disk.
  file.Close();
  EXPECT_EQ(apptest::ReadBytes(dir.Path() / "burn_result.txt"), kHeaders + GetParam().stored);
}

// Three serial numbers, each with a pass and a fail: empty, short, and longer than the column.
// With 30 characters and the comma the field takes 31 columns instead of 27, so nothing is cut
// off.
INSTANTIATE_TEST_SUITE_P(
    Rows, BurnResultFile,
    ::testing::Values(
        LineRow{L"", true, 0, "2026-12-19,       23:59:01,         ,                          Pass,    0:\r\r\n"},
        LineRow{L"", false, 41530,
                "2026-12-19,       23:59:01,         ,                          Fail,    41530:\r\r\n"},
        LineRow{L"ABC", true, 0, "2026-12-19,       23:59:01,         ABC,                       Pass,    0:\r\r\n"},
        LineRow{L"ABC", false, 41530,
                "2026-12-19,       23:59:01,         ABC,                       Fail,    41530:\r\r\n"},
        // 30 characters: the field is 31 wide and the columns after it move right.
        LineRow{L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", true, 0,
                "2026-12-19,       23:59:01,         ABCDEFGHIJKLMNOPQRSTUVWXYZ0123,Pass,    0:\r\r\n"},
        LineRow{L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", false, 41530,
                "2026-12-19,       23:59:01,         ABCDEFGHIJKLMNOPQRSTUVWXYZ0123,Fail,    41530:\r\r\n"}));

TEST(BurnResultFileAppend, ASecondWriteAddsOneLineAndNoHeader) {
  tvtest::TempDir dir;
  apptest::CurrentFolder cwd(dir.Path());
  const std::string first = "2026-12-19,       23:59:01,         ,                          Pass,    0:\r\r\n";
  // The file is seeded with the stored bytes, not through the code under test, so only the second
  // write is being checked. The headers must then appear once, at the top.
  apptest::WriteBytes(dir.Path() / "burn_result.txt", kHeaders + first);
  CStdioFile file;
  ASSERT_TRUE(OpenBurnResultFile(file));
  file.WriteString(FormatBurnResultLine(At(2026, 12, 20, 0, 0, 2), L"SN", false, 41704));
  file.Close();
  EXPECT_EQ(apptest::ReadBytes(dir.Path() / "burn_result.txt"),
            kHeaders + first + "2026-12-20,       00:00:02,         SN,                        Fail,    41704:\r\r\n");
}

TEST(BurnResultFileAppend, AFolderInItsPlaceShowsTheBoxAndWritesNothing) {
  tvtest::TempDir dir;
  apptest::CurrentFolder cwd(dir.Path());
  std::filesystem::create_directory(dir.Path() / "burn_result.txt");
  platform::msgbox::Script boxes;
  boxes.Answer(IDOK);
  boxes.Answer(IDOK);
  CStdioFile file;
  EXPECT_FALSE(OpenBurnResultFile(file));
  // The dialog's box has the dialog as its owner.
  const HWND owner = reinterpret_cast<HWND>(0x1234);
  EXPECT_FALSE(OpenBurnResultFile(file, owner));
  ASSERT_EQ(boxes.Shown().size(), 2u);
  for (const auto& box : boxes.Shown()) {
    EXPECT_EQ(box.text, L"Can't Open burn_result.txt");
    EXPECT_EQ(box.caption, platform::msgbox::AppName());
    EXPECT_EQ(box.type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  }
  EXPECT_EQ(nullptr, boxes.Shown()[0].owner);
  EXPECT_EQ(owner, boxes.Shown()[1].owner);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "burn_result.txt"));
}

// A file that cannot be moved to its end (a pipe) is reported, not left
// open to take the line in the wrong place.
TEST(BurnResultFileAppend, ASeekThatFailsGivesFalseWithTheFileClosed) {
  tvtest::TempDir dir;
  apptest::CurrentFolder cwd(dir.Path());
  ASSERT_EQ(mkfifo((dir.Path() / "burn_result.txt").c_str(), 0600), 0);
  platform::msgbox::Script boxes;
  CStdioFile file;
  EXPECT_FALSE(OpenBurnResultFile(file));
  EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
