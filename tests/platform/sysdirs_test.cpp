// The system folders are on the bench's system drive.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <win/sysdirs.h>

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace {

// Checks the length contract that three folder queries share, and that the temporary folder maps
// to a real directory below the bench. A table pairs each query with its expected path, and small
// adapters give the calls one signature so a single loop can drive them. Both tests create a fresh
// bench first.
struct DirCase {
  const char* what;
  DWORD (*get)(LPWSTR, DWORD);
  std::wstring expected;
};

DWORD System(LPWSTR b, DWORD n) { return GetSystemDirectoryW(b, n); }
DWORD Windows(LPWSTR b, DWORD n) { return GetWindowsDirectoryW(b, n); }
// GetTempPathW takes the size before the buffer, so the arguments are swapped to fit the table.
DWORD Temp(LPWSTR b, DWORD n) { return GetTempPathW(n, b); }

TEST(SysDirs, EachReturnsItsLengthOrTheSizeNeededWithTheNul) {
  tvtest::FreshBench bench;
  const DirCase cases[] = {
      {"system", System, L"C:\\Windows\\system32"},
      {"windows", Windows, L"C:\\Windows"},
      {"temp", Temp, L"C:\\Users\\op\\AppData\\Local\\Temp\\"},
  };
  for (const auto& c : cases) {
    const DWORD len = static_cast<DWORD>(c.expected.size());
    wchar_t buf[MAX_PATH] = {};
    EXPECT_EQ(c.get(buf, MAX_PATH), len) << c.what;
    EXPECT_EQ(std::wstring(buf), c.expected) << c.what;
    wchar_t small[4] = {L'x'};
    EXPECT_EQ(c.get(small, 4), len + 1) << c.what;
    // A buffer of exactly len characters lacks room for the terminator: C:\Windows has 10
    // characters, so the call asks for 11.
    EXPECT_EQ(c.get(buf, len), len + 1) << c.what;
    EXPECT_EQ(c.get(nullptr, 0), len + 1) << c.what;
  }
}

TEST(SysDirs, TheTemporaryFolderExistsOnTheBenchsSystemDrive) {
  tvtest::FreshBench bench;
  wchar_t buf[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, buf), 0u);
  const std::string host = platform::ToHostPath(buf);
  EXPECT_EQ(host.rfind((bench.Folder() / "C").string(), 0), 0u) << host;
  EXPECT_TRUE(std::filesystem::is_directory(host));
}

}  // namespace
