// Version information of the program's own file and of files that carry a block.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <win/errors.h>
#include <win/resources.h>
#include <win/version.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// Checks how version blocks are sized, read and queried, for files on the bench and for the
// running program. Info asks for the size and then fills a buffer of that size, as the API
// requires; the tests query the block for the fixed binary numbers and, through Text, for the
// strings. The results of a query point into the block, so the block has to outlive them. An empty
// block stands for a size of 0 or a failed read.
std::vector<BYTE> Info(const wchar_t* path) {
  DWORD handle = 1;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  if (size && !GetFileVersionInfoW(path, handle, size, block.data())) block.clear();
  return block;
}

std::wstring Text(const std::vector<BYTE>& block, const wchar_t* sub) {
  wchar_t* value = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), sub, reinterpret_cast<LPVOID*>(&value), &len)) return L"<none>";
  EXPECT_EQ(len, std::wstring(value).size() + 1);
  return value;
}

TEST(FileVersionInfo, AFileCarriesItsBlockAfterTheMarkerUpToTheFirstNul) {
  tvtest::FreshBench bench;
  // The explicit lengths 82 and 21 keep the embedded NULs, which a plain literal conversion would
  // stop at. The second FileVersion follows a NUL and must not replace the first; the line without
  // "=" must do no harm.
  std::string bytes("MZ\0\0padding VS_VERSION_INFO:FileVersion=10.0.19041.1\r\nProductVersion=2.3\nBad line\n", 82);
  bytes += std::string("\0FileVersion=9.9.9.9\n", 21);
  std::ofstream(platform::ToHostPath(L"C:\\Windows\\Temp\\drv.sys"), std::ios::binary) << bytes;
  auto block = Info(L"C:\\Windows\\Temp\\drv.sys");
  ASSERT_FALSE(block.empty());

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // Each half packs two parts as high and low word: 10.0 and then 19041.1. ProductVersion has just
  // 2.3, so its lower half is 0.
  EXPECT_EQ(fixed->dwFileVersionMS, (10u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileVersionLS, (19041u << 16) | 1u);
  EXPECT_EQ(fixed->dwProductVersionMS, (2u << 16) | 3u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  WORD* tr = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&tr), &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(tr[0], 0x0409);
  // 1200 is 0x04B0, so language and code page together spell the table name 040904b0 used below.
  EXPECT_EQ(tr[1], 1200);
  EXPECT_EQ(Text(block, L"\\StringFileInfo\\040904b0\\FileVersion"), L"10.0.19041.1");
  EXPECT_EQ(Text(block, L"\\StringFileInfo\\040904B0\\productversion"), L"2.3");
  EXPECT_EQ(Text(block, L"\\StringFileInfo\\040904b0\\CompanyName"), L"<none>");
  EXPECT_EQ(Text(block, L"\\StringFileInfo\\04070000\\FileVersion"), L"<none>");
}

TEST(FileVersionInfo, FilesWithoutABlockOrMissingFail) {
  tvtest::FreshBench bench;
  std::ofstream(platform::ToHostPath(L"C:\\Windows\\Temp\\plain.bin")) << "no version here";
  DWORD handle = 0;
  EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\Windows\\Temp\\plain.bin", &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(GetFileVersionInfoSizeW(L"C:\\Windows\\Temp\\missing.bin", &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileVersionInfo, TheProgramsOwnFileAnswersFromItsVersionResource) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  platform::resources::Override(RT_VERSION, 1, {'F', 'i', 'l', 'e', 'V', 'e', 'r', 's', 'i', 'o', 'n', '=', '1', '.',
                                                '2', '.', '3', '.', '4'});
  auto block = Info(self);
  // Reset comes before the first ASSERT, which would leave the test with the override still in
  // place. The block is already a copy.
  platform::resources::Reset();
  ASSERT_FALSE(block.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(Text(block, L"\\StringFileInfo\\040904b0\\FileVersion"), L"1.2.3.4");
}

TEST(FileVersionInfo, ABufferSmallerThanTheBlockGetsNothing) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  DWORD size = GetFileVersionInfoSizeW(self, nullptr);
  ASSERT_GT(size, 8u);
  // One byte short is enough to be refused.
  std::vector<BYTE> small(size - 1);
  EXPECT_FALSE(GetFileVersionInfoW(self, 0, size - 1, small.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
