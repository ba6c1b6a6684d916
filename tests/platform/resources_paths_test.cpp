// Resources by type and id, and the Windows-to-host path mapping.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <sim/bench.h>
#include <win/errors.h>
#include <win/resources.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/fixtures.h"

namespace {

std::string ResourceText(LPCWSTR type, WORD id) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!r) return "<none>";
  HGLOBAL g = LoadResource(nullptr, r);
  return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r));
}

TEST(Resources, VersionResourceCarriesProjectVersion) {
  EXPECT_NE(ResourceText(RT_VERSION, 1).find("FileVersion="), std::string::npos);
}

TEST(Resources, MissingResourceFailsWithTypeNotFound) {
  SetLastError(0);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(9999), L"NOSUCH"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(Resources, OverrideHideAndResetAreVisibleByTypeNameInAnyCase) {
  platform::resources::Override(L"TESTDATA", 7, {'h', 'i'});
  EXPECT_EQ(ResourceText(L"testdata", 7), "hi");
  platform::resources::Hide(L"TESTDATA", 7);
  EXPECT_EQ(ResourceText(L"TESTDATA", 7), "<none>");
  platform::resources::Reset();
  // Reset drops the override as well as the hide. If it only lifted the hide, "hi" would show
  // again here.
  EXPECT_EQ(ResourceText(L"TESTDATA", 7), "<none>");
}

TEST(Resources, LoadStringCopiesTerminatedTextAndTruncates) {
  std::string table = "// test strings\n900 \"Line one\\r\\n\"\n901 \"Say \\\"hi\\\"\"\n";
  // Strings are found by the numbers inside the table's lines, 900 and 901, not by the resource id
  // 99.
  platform::resources::Override(L"STRINGTABLE", 99, std::vector<unsigned char>(table.begin(), table.end()));
  wchar_t buf[64];
  // Eight letters and spaces plus CR and LF make 10; the terminator is not counted.
  EXPECT_EQ(LoadStringW(nullptr, 900, buf, 64), 10);
  EXPECT_STREQ(buf, L"Line one\r\n");
  // Five characters of room leave four for text and one for the terminator, so "Say \"hi\"" is cut
  // after the space.
  EXPECT_EQ(LoadStringW(nullptr, 901, buf, 5), 4);
  EXPECT_STREQ(buf, L"Say ");
  EXPECT_EQ(LoadStringW(nullptr, 12345, buf, 64), 0);
  platform::resources::Reset();
}

TEST(ModuleFileName, IsTheExecutableSeenOnDriveZ) {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // Must hold before the next line reads three characters of drive prefix.
  ASSERT_GT(n, 3u);
  EXPECT_EQ(std::wstring(buf, 3), L"Z:\\");
  EXPECT_EQ(platform::ToHostPath(buf), tvtest::TestBinaryDir() / "platform_tests");
  wchar_t small[4];
  // On truncation the result is the buffer size itself: three characters and a terminator fill the
  // four.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[3], L'\0');
}

TEST(Paths, DrivesAndSeparatorsMap) {
  tvtest::FreshBench bench;
  const std::string c = sim::Bench::Current().SystemDrive().string();
  EXPECT_EQ(platform::ToHostPath(L"Z:\\usr\\bin"), "/usr/bin");
  EXPECT_EQ(platform::ToHostPath(L"z:/usr/bin"), "/usr/bin");
  EXPECT_EQ(platform::ToHostPath(L"/tmp/x"), "/tmp/x");
  EXPECT_EQ(platform::ToHostPath(L"C:\\Windows\\Temp"), c + "/Windows/Temp");
  EXPECT_TRUE(platform::IsDevicePath(L"\\\\.\\ZelUpx"));
  EXPECT_FALSE(platform::IsDevicePath(L"C:\\x"));
}

TEST(Paths, ComponentsMatchWithoutRegardToCase) {
  tvtest::FreshBench bench;
  const std::string c = sim::Bench::Current().SystemDrive().string();
  // The file has to exist, since the mapped path takes its spelling from the names on disk.
  std::ofstream(c + "/Windows/Temp/ZelUpx.sys") << "x";
  EXPECT_EQ(platform::ToHostPath(L"C:\\WINDOWS\\temp\\zelupx.SYS"), c + "/Windows/Temp/ZelUpx.sys");
  EXPECT_EQ(platform::FromHostPath("/a/b"), L"Z:\\a\\b");
}

}  // namespace
