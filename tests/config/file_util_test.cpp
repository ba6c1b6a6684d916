// File and path helpers: writers, readers, searches, paths, folders, version text.
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <sim/bench.h>
#include <win/file.h>
#include <win/user.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/FileUtil.h"
#include "support/fixtures.h"

namespace {

// File helpers are run against Windows-style paths that are mapped to host files, and the results
// are checked from the host side with plain streams. Each test gets a new fixture object and so a
// new bench. The FileVersion tests further down work on a global text buffer and on overridden
// version resources, which their fixture resets afterwards. Tests that change the current
// directory put it back themselves, since it belongs to the whole process.
class FileUtil : public ::testing::Test {
 protected:
  static void Put(const CString& path, const std::string& bytes) {
    // Binary mode keeps line ends as given. The stream is a temporary that closes at the end of
    // the statement, so the file is complete before the test reads it.
    std::ofstream(platform::ToHostPath(path.GetString()), std::ios::binary) << bytes;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string Get(const CString& path) {
    std::ifstream in(platform::ToHostPath(path.GetString()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static CString ProgramDir() {
    CString d;
    GetModuleDir(d);
    return d;
  }
  tvtest::FreshBench bench_;
  CString tmp_ = L"C:\\Windows\\Temp\\";
};

TEST_F(FileUtil, ProgramFolderEndsWithABackslash) {
  CString dir, bare;
  GetModuleDir(dir);
  GetModuleDirNoSlash(bare);
  EXPECT_EQ(dir.Right(1), L"\\");
  EXPECT_EQ(bare + L"\\", dir);
  EXPECT_EQ(platform::ToHostPath(bare.GetString()), tvtest::TestBinaryDir().string());
}

TEST_F(FileUtil, HexDumpIsUpperCaseTripletsWithLineEndsBetweenSixteenByteRows) {
  std::vector<BYTE> bytes(17);
  // 17 bytes from 0xA0 to 0xB0 are one more than a row holds, which puts B0 alone on the second
  // row.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<BYTE>(0xA0 + i);
  std::string row = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ";
  struct Case {
    DWORD size;
    std::string want;
  } cases[] = {{1, "A0 "}, {16, row}, {17, row + "\r\nB0 "}};
  // Every byte is followed by a blank, even the last. The line end is written only when another
  // row follows: 16 bytes give none, 17 give one.
  for (const auto& c : cases) {
    EXPECT_EQ(WriteHexDumpFile(tmp_ + L"d.txt", bytes.data(), c.size), 1);
    EXPECT_EQ(Get(tmp_ + L"d.txt"), c.want);
  }
}

TEST_F(FileUtil, WritersFailForNothingToWriteAndForFilesThatCannotBeWritten) {
  const BYTE data[] = {1, 2, 3};
  using Writer = int (*)(const CString&, const BYTE*, DWORD);
  // Both writers have the same signature and must refuse the same input, so one loop covers them.
  for (Writer w : {Writer(WriteBinaryFile), Writer(WriteHexDumpFile)}) {
    EXPECT_EQ(w(L"", data, 3), 0);
    EXPECT_EQ(w(tmp_ + L"w.bin", nullptr, 3), 0);
    EXPECT_EQ(w(tmp_ + L"w.bin", data, 0), 0);
    EXPECT_EQ(w(L"C:\\NoSuchDir\\w.bin", data, 3), 0);
    // This device can be opened but every write to it fails, so the error comes after the open,
    // unlike the missing folder above.
    EXPECT_EQ(w(L"/dev/full", data, 3), 0);  // the write fails: disk full
  }
  // The old content is longer than the three new bytes, so any of it left behind would show in the
  // comparison.
  Put(tmp_ + L"w.bin", "longer old content");
  EXPECT_EQ(WriteBinaryFile(tmp_ + L"w.bin", data, 3), 1);
  EXPECT_EQ(Get(tmp_ + L"w.bin"), std::string("\x01\x02\x03", 3));
}

TEST_F(FileUtil, ReadFileDataWantsExactlyTheLengthAskedFor) {
  Put(tmp_ + L"r.bin", "abcd");
  BYTE buf[8] = {};
  EXPECT_TRUE(ReadFileData(tmp_ + L"r.bin", buf, 4));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "abcd");
  // A file longer than the request is accepted and read in part; only one that is too short fails.
  EXPECT_TRUE(ReadFileData(tmp_ + L"r.bin", buf, 2));
  EXPECT_FALSE(ReadFileData(tmp_ + L"r.bin", buf, 5));
  EXPECT_FALSE(ReadFileData(tmp_ + L"r.bin", nullptr, 4));
  EXPECT_FALSE(ReadFileData(tmp_ + L"r.bin", buf, 0));
  EXPECT_FALSE(ReadFileData(L"", buf, 4));
  EXPECT_FALSE(ReadFileData(tmp_ + L"none.bin", buf, 4));
  EXPECT_EQ(GetFileLength(tmp_ + L"r.bin"), 4u);
  // A missing file and an empty name give 0, so a caller cannot tell them from an empty file by
  // the length.
  EXPECT_EQ(GetFileLength(tmp_ + L"none.bin"), 0u);
  EXPECT_EQ(GetFileLength(L""), 0u);
}

TEST_F(FileUtil, GetFileLengthSharesTheFileWithAWriter) {
  // The handle stays open for writing during the check. An open that did not share write access
  // would fail here, and the length would come back as 0.
  HANDLE w = CreateFileW(tmp_ + L"open.bin", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                         0, nullptr);
  DWORD n = 0;
  WriteFile(w, "123", 3, &n, nullptr);
  EXPECT_EQ(GetFileLength(tmp_ + L"open.bin"), 3u);
  CloseHandle(w);
}

TEST_F(FileUtil, FileExistsGivesTheFirstMatchingFileWithItsFullPath) {
  CreateDirectoryW(L"C:\\Tool", nullptr);
  CreateDirectoryW(L"C:\\Tool\\dir", nullptr);
  CreateDirectoryW(L"C:\\Tool\\dir\\sub.bin", nullptr);
  Put(L"C:\\Tool\\dir\\fw.bin", "x");
  Put(L"C:\\Tool\\dir\\b.bin", "x");
  // The path is both input and output. On a match the file name takes the spelling found on disk
  // while the folder keeps the caller's, as in C:\TOOL\DIR\fw.bin; without a match the path stays
  // as it was. Only the first match counts, so a folder found first gives 0.
  struct Case {
    const wchar_t* in;
    int result;
    const wchar_t* out;
  } cases[] = {
      {L"C:/Tool/dir/fw.bin", 1, L"C:\\Tool\\dir\\fw.bin"},
      {L"C:\\TOOL\\DIR\\FW.BIN", 1, L"C:\\TOOL\\DIR\\fw.bin"},
      {L"C:\\Tool\\dir\\*.bin", 1, L"C:\\Tool\\dir\\b.bin"},
      {L"C:\\Tool\\dir\\sub.bin", 0, L"C:\\Tool\\dir\\sub.bin"},
      {L"C:\\Tool\\dir\\*", 0, L"C:\\Tool\\dir\\*"},  // "." comes first
      {L"C:\\Tool\\dir\\none.bin", 0, L"C:\\Tool\\dir\\none.bin"},
  };
  for (const auto& c : cases) {
    CString path(c.in);
    EXPECT_EQ(FileExists(path), c.result) << std::wstring(c.in);
    EXPECT_STREQ(path, c.out);
  }
}

TEST_F(FileUtil, FileExistsCompletesARelativeNameFromTheCurrentDirectory) {
  // The old directory is restored on the last line. The checks between are EXPECTs, which carry on
  // after a failure, so the restore is still reached.
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::create_directories(bench_.Folder() / "cwd" / "dir");
  std::filesystem::current_path(bench_.Folder() / "cwd");
  std::ofstream("dir/fw.bin") << "x";
  CString path(L"dir/fw.bin");
  EXPECT_EQ(FileExists(path), 1);
  EXPECT_EQ(platform::ToHostPath(path.GetString()), (bench_.Folder() / "cwd" / "dir" / "fw.bin").string());
  EXPECT_EQ(path.Right(11), L"\\dir\\fw.bin");
  std::filesystem::current_path(old);
}

TEST_F(FileUtil, MakeAbsolutePathPrefixesTheProgramFolderOnlyToRelativePaths) {
  CString dir = ProgramDir();
  // A drive letter or a leading double backslash marks a path as absolute. Forward slashes are
  // turned round in both kinds, and an empty path becomes the program folder itself.
  struct Case {
    const wchar_t* in;
    CString out;
  } cases[] = {
      {L"C:\\fw.bin", L"C:\\fw.bin"},
      {L"\\\\server\\share\\fw.bin", L"\\\\server\\share\\fw.bin"},
      {L"fw.bin", dir + L"fw.bin"},
      {L"", dir},
      {L"a/b.bin", dir + L"a\\b.bin"},
      {L"C:/x/y.bin", L"C:\\x\\y.bin"},
  };
  for (const auto& c : cases) {
    CString path(c.in);
    EXPECT_EQ(MakeAbsolutePath(path), 1);
    EXPECT_EQ(path, c.out);
  }
}

TEST_F(FileUtil, CreateDirectoriesCreatesEveryFolderUpToTheLastBackslash) {
  platform::msgbox::Script boxes;
  EXPECT_TRUE(CreateDirectories(L"C:\\out\\read\\"));
  EXPECT_EQ(GetFileAttributesW(L"C:\\out\\read"), FILE_ATTRIBUTE_DIRECTORY);
  // Without a closing backslash the last part is taken as a file name, so out2 is created but read
  // is not.
  EXPECT_TRUE(CreateDirectories(L"C:\\out2\\read"));
  EXPECT_EQ(GetFileAttributesW(L"C:\\out2"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(L"C:\\out2\\read"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(CreateDirectories(L"C:\\out\\read\\"));  // existing folders are fine
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(FileUtil, CreateDirectoriesReportsTheFolderItCannotCreate) {
  Put(L"C:\\blocked", "a file where a folder should be");
  platform::msgbox::Script boxes;
  // The answer has to be queued before the call, because the message box appears inside it.
  boxes.Answer(IDOK);
  EXPECT_FALSE(CreateDirectories(L"C:\\blocked\\read\\"));
  ASSERT_EQ(boxes.Shown().size(), 1u);
  // The message names the folder that failed, not the whole path that was asked for.
  EXPECT_EQ(boxes.Shown()[0].text, L"Create Directory (C:\\blocked\\) : Failed !");
  EXPECT_EQ(boxes.Shown()[0].type & MB_TYPEMASK, MB_OK);
  EXPECT_TRUE(boxes.Unexpected().empty());
}

TEST_F(FileUtil, CreateDirectoriesTakesAPathWithoutDriveFromTheCurrentDirectory) {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(bench_.Folder());
  EXPECT_TRUE(CreateDirectories(L"rel\\deep\\"));
  EXPECT_TRUE(std::filesystem::is_directory(bench_.Folder() / "rel" / "deep"));
  std::filesystem::current_path(old);
}

TEST_F(FileUtil, ConversionsUseTheAnsiCodePageAndEndAtTheFirstZero) {
  // The code page in use is UTF-8: C3 BC is U+00FC and C3 9F is U+00DF.
  EXPECT_EQ(StringToCString("gr\xC3\xBC\xC3\x9F"), L"gr\u00FC\u00DF");
  // The explicit length keeps the zero inside the string; the conversion then stops at it and
  // drops cd.
  EXPECT_EQ(StringToCString(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(CStringToString(L"gr\u00FC\u00DF"), "gr\xC3\xBC\xC3\x9F");
  EXPECT_EQ(CStringToString(CString(std::wstring(L"ab\0cd", 5))), "ab");
  std::string longText(600, 'x');
  EXPECT_EQ(CStringToString(StringToCString(longText)), longText);  // kept whole
  // These two bytes are not valid UTF-8, yet they must survive the way there and back unchanged.
  std::string invalid("\xFF\x80", 2);
  EXPECT_EQ(CStringToString(StringToCString(invalid)), invalid);
}

class FileVersion : public ::testing::Test {
 protected:
  void TearDown() override { platform::resources::Reset(); }
  static std::string With(const std::string& resource) {
    platform::resources::Override(RT_VERSION, 1, std::vector<unsigned char>(resource.begin(), resource.end()));
    // Filling the buffer first makes text left from an earlier call, or a missing end zero,
    // visible. The bounded length below stops at the buffer's end if no zero was written.
    std::memset(g_szFileVersion, 'x', sizeof g_szFileVersion);
    GetFileVersionString();
    return std::string(g_szFileVersion, strnlen(g_szFileVersion, sizeof g_szFileVersion));
  }
};

TEST_F(FileVersion, IsTheFileVersionWithoutItsThirdNumber) {
  EXPECT_EQ(With("FileVersion=1.2.3.4\n"), "1.2.4");
  // Without its third number this is 12345.67890.23456789, and the first 15 characters end in 234.
  EXPECT_EQ(With("FileVersion=12345.67890.1.23456789\n"), "12345.67890.234");  // cut to 15 characters
  EXPECT_EQ(With("FileVersion=1.2\n"), "1.2");
  EXPECT_EQ(With("ProductVersion=1.2.3.4\n"), "");
  // The last call found no file version, and the buffer was full of x before it, so this zero was
  // written even though the text is empty.
  EXPECT_EQ(g_szFileVersion[15], '\0');
}

TEST_F(FileVersion, IsEmptyWithoutVersionInformation) {
  platform::resources::Hide(RT_VERSION, 1);
  std::memset(g_szFileVersion, 'x', sizeof g_szFileVersion);
  GetFileVersionString();
  EXPECT_STREQ(g_szFileVersion, "");
}

TEST_F(FileVersion, TheProgramCarriesTheProjectsVersion) {
  GetFileVersionString();
  // No override is in place here, so the text comes from the version resource built into the
  // program.
  EXPECT_STREQ(g_szFileVersion, TV_FILE_VERSION_TEXT);
}

}  // namespace
