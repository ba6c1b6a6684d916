// File functions as Windows documents them, on the bench's C: drive.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <win/file.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace {

// These tests check the Windows file functions by return value, last error and effect on disk. Put
// and Get work on the host file behind a Windows path, so content is prepared and checked without
// the functions under test. Open fills in the CreateFileW arguments that do not vary, and its
// caller owns the handle. GetLastError is read straight after the call it belongs to, since a
// later call may change it. The fixture's bench provides the C: drive.
class FileApi : public ::testing::Test {
 protected:
  static void Put(const std::wstring& path, const std::string& bytes) {
    std::ofstream(platform::ToHostPath(path), std::ios::binary) << bytes;
  }
  static std::string Get(const std::wstring& path) {
    std::ifstream in(platform::ToHostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition) {
    return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  tvtest::FreshBench bench_;
};

// Each case starts with the file either missing or holding "old", opens it once and then checks
// the outcome, the last error and what is left on disk.
TEST_F(FileApi, DispositionsOpenCreateOrFailAsDocumented) {
  constexpr DWORD kUndocumented = 12345;  // Windows leaves the last error open here
  struct Case {
    const char* what;
    bool exists;
    DWORD disposition;
    bool opens;
    DWORD error;
    std::string contentAfter;
  } cases[] = {
      {"CREATE_NEW on an existing file", true, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"CREATE_NEW on a new file", false, CREATE_NEW, true, kUndocumented, ""},
      {"CREATE_ALWAYS truncates and reports it existed", true, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"CREATE_ALWAYS on a new file", false, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {"OPEN_EXISTING on a missing file", false, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, "<none>"},
      {"OPEN_ALWAYS keeps the content and reports it existed", true, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"OPEN_ALWAYS on a new file", false, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"TRUNCATE_EXISTING empties the file", true, TRUNCATE_EXISTING, true, kUndocumented, ""},
      {"TRUNCATE_EXISTING on a missing file", false, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, "<none>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const wchar_t* path = L"C:\\Windows\\Temp\\d.bin";
    // Removes what the previous case left. The result does not matter, as the file may be missing,
    // but the call has to come before the last error is preset.
    DeleteFileW(path);
    if (c.exists) Put(path, "old");
    // The preset value shows whether the open really sets the last error. CREATE_ALWAYS on a new
    // file must turn 12345 into ERROR_SUCCESS, though the call succeeds.
    SetLastError(12345);
    HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (c.error != kUndocumented) {
      EXPECT_EQ(GetLastError(), c.error);
    }
    // The handle shares nothing, so left open it would make the next case's delete fail.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES ? "<none>" : Get(path), c.contentAfter);
  }
}

// A missing folder is reported as a path error even for CREATE_ALWAYS, since opening a file
// creates no folders. Opening a folder as if it were a file is refused with access denied.
TEST_F(FileApi, MissingFolderOnTheWayIsPathNotFound) {
  EXPECT_EQ(Open(L"C:\\NoSuchDir\\x.bin", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(L"C:\\NoSuchDir\\x.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(Open(L"C:\\Windows", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Sharing is checked both ways: the new access must be allowed by the handles already open, and
// the new share mode must allow the access they hold. The reader holds read access and shares only
// reading, so a second reader fits if it shares reading too, while any writer is refused.
TEST_F(FileApi, AnOpenIsRefusedWhenEarlierOpensDoNotShareItsAccess) {
  const wchar_t* path = L"C:\\Windows\\Temp\\s.bin";
  Put(path, "keep");
  HANDLE reader = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  struct Case {
    DWORD access, share, disposition;
    bool opens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, true},
      {GENERIC_READ, FILE_SHARE_WRITE, OPEN_EXISTING, false},  // does not share the reader's read
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, false},
  };
  for (const auto& c : cases) {
    HANDLE h = Open(path, c.access, c.share, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.access << " " << c.share;
    // An accepted handle is closed at once, so each case meets only the first reader.
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    else EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  // Deleting needs every open handle to share deletion, which the reader does not.
  EXPECT_FALSE(DeleteFileW(path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  EXPECT_EQ(Get(path), "keep");  // the refused CREATE_ALWAYS truncated nothing
  // With the reader gone, even an open that shares nothing succeeds.
  HANDLE writer = Open(path, GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

TEST_F(FileApi, ReadOnlyAttributeRefusesWritesAndDeletesUntilCleared) {
  const wchar_t* path = L"C:\\Windows\\Temp\\ro.txt";
  Put(path, "x");
  // A new file carries the archive attribute alone, so the whole value can be compared.
  EXPECT_EQ(GetFileAttributesW(path), FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Open(path, GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The attribute blocks writing and deleting, but reading goes on as before.
  HANDLE r = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(r, INVALID_HANDLE_VALUE);
  CloseHandle(r);
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(DeleteFileW(path));
  EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A trailing backslash is accepted for a folder.
  EXPECT_EQ(GetFileAttributesW(L"C:\\Windows\\Temp\\"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileApi, ReadWriteSizeAndPointer) {
  HANDLE h = Open(L"C:\\Windows\\Temp\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  // The value 7 must be overwritten: GetFileSize stores the upper half of the size here, which is
  // 0 for a small file.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  // Three bytes back from the end of 10 is position 7. The read that follows asks for 8 bytes,
  // gets the 3 that remain and still succeeds.
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  char buf[8] = {};
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "789");
  // At the end a read succeeds with no bytes.
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // A move to before the start fails with its own error code.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  // The file ends at the current pointer, so the move to 4 has to come first. Of the ten bytes
  // four remain.
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 4u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);

  HANDLE ro = Open(L"C:\\Windows\\Temp\\rw.bin", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // The handle was opened for reading only, so it is the write that is refused, not the open.
  EXPECT_FALSE(WriteFile(ro, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(ro);
  // The closed handle is used on purpose: the call must fail with an error code.
  EXPECT_FALSE(ReadFile(ro, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FileApi, AWriteToAFullDiskFailsWithDiskFull) {
  // This is a Linux device that accepts opens but fails each write for lack of space. The path has
  // no drive letter and has to reach the host as it stands.
  HANDLE h = Open(L"/dev/full", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The count starts at 1 to show that the failed write sets it to 0.
  DWORD n = 1;
  EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);
}

TEST_F(FileApi, DevicePathsAreNotFilesAndGoToTheDeviceObjects) {
  EXPECT_EQ(Open(L"\\\\.\\NoSuchDevice", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileApi, FindListsMatchesWithoutRegardToCaseInNameOrder) {
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Fw", nullptr));
  // The names are created out of order and in mixed case, so the sorted lists below cannot come
  // from the order of creation.
  for (const wchar_t* name : {L"C:\\Fw\\b.BIN", L"C:\\Fw\\A.bin", L"C:\\Fw\\readme", L"C:\\Fw\\c.txt"}) Put(name, "1234");
  ASSERT_TRUE(CreateDirectoryW(L"C:\\Fw\\sub.bin", nullptr));
  // Collects the matches of a pattern in one text, each followed by a space and folders marked
  // with a slash. If the search cannot start, the text holds the error number instead, 2 for no
  // match and 3 for a missing folder.
  auto list = [](const wchar_t* pattern) {
    std::wstring got;
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return std::wstring(L"<error ") + std::to_wstring(GetLastError()) + L">";
    // FindFirstFileW already delivers the first match, so the loop uses the data before it asks
    // for the next.
    do {
      got += d.cFileName;
      got += (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? L"/ " : L" ";
    } while (FindNextFileW(h, &d));
    // The search must end because nothing is left, not for another reason. The code is read before
    // FindClose can change it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return got;
  };
  EXPECT_EQ(list(L"C:\\fw\\*.bin"), L"A.bin b.BIN sub.bin/ ");
  // The question mark stands for a single character here, so "sub.bin" drops out. Forward slashes
  // work as separators.
  EXPECT_EQ(list(L"C:/FW/?.bin"), L"A.bin b.BIN ");
  EXPECT_EQ(list(L"C:\\Fw\\*"), L"./ ../ A.bin b.BIN c.txt readme sub.bin/ ");
  // The pattern *.* also finds "readme", which has no dot.
  EXPECT_EQ(list(L"C:\\Fw\\*.*"), L"./ ../ A.bin b.BIN c.txt readme sub.bin/ ");
  // The name comes back as it is stored, not as it was asked for.
  EXPECT_EQ(list(L"C:\\Fw\\a.bin"), L"A.bin ");
  EXPECT_EQ(list(L"C:\\Fw\\*.hex"), L"<error 2>");
  EXPECT_EQ(list(L"C:\\NoSuch\\*.bin"), L"<error 3>");
  WIN32_FIND_DATAW d;
  HANDLE h = FindFirstFileW(L"C:\\Fw\\c.txt", &d);
  EXPECT_EQ(d.nFileSizeLow, 4u);
  FindClose(h);
}

TEST_F(FileApi, FoldersCopyMoveAndCurrentDirectory) {
  EXPECT_TRUE(CreateDirectoryW(L"C:\\Out", nullptr));
  EXPECT_FALSE(CreateDirectoryW(L"C:\\Out", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last folder of a path is created, so a missing parent makes the call fail.
  EXPECT_FALSE(CreateDirectoryW(L"C:\\Missing\\Out", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  Put(L"C:\\Out\\a.txt", "A");
  // TRUE as the last argument forbids overwriting, so the same copy succeeds once and then fails.
  EXPECT_TRUE(CopyFileW(L"C:\\Out\\a.txt", L"C:\\Out\\b.txt", TRUE));
  EXPECT_FALSE(CopyFileW(L"C:\\Out\\a.txt", L"C:\\Out\\b.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(MoveFileW(L"C:\\Out\\a.txt", L"C:\\Out\\b.txt"));
  // For a target that exists, a move reports a different code than a copy does.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileW(L"C:\\Out\\a.txt", L"C:\\Out\\c.txt"));
  EXPECT_EQ(Get(L"C:\\Out\\c.txt"), "A");
  // The files b.txt and c.txt are still inside, and only an empty folder can be removed.
  EXPECT_FALSE(RemoveDirectoryW(L"C:\\Out"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));

  // Called without a buffer, the function returns the size needed including the closing zero. On
  // success it returns the length without it, one less.
  DWORD need = GetCurrentDirectoryW(0, nullptr);
  std::wstring cwd(need, L'\0');
  EXPECT_EQ(GetCurrentDirectoryW(need, cwd.data()), need - 1);
  // Drops the closing zero, so that the string holds the path alone.
  cwd.resize(need - 1);
  EXPECT_EQ(cwd.substr(0, 3), L"Z:\\");
  // A buffer one character too short gives the needed size again, the same answer as for no
  // buffer.
  EXPECT_EQ(GetCurrentDirectoryW(need - 1, cwd.data()), need);
}

}  // namespace
