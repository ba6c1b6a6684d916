// Share modes hold between processes on one bench, as between all processes
// of one Windows machine: a second process is this test binary again.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <win/file.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

// Files are held open with a given access and share mode while a second handle, a copy or a move
// is tried on them. For the cases between processes the parent prepares the file and starts this
// binary again for one child test, whose exit code is the result; both use the same bench folder
// and so the same files. The last test stays in one process and goes through a table of copies and
// moves.
const wchar_t kHeld[] = L"C:\\Windows\\Temp\\held.sys";
const wchar_t kOther[] = L"C:\\Windows\\Temp\\other.sys";
// Neither 0 nor 1, the codes of a passed and a failed test run, so it shows that the child got as
// far as its own exit.
constexpr int kDiedHolding = 3;

// Replaces the content through the host path and not through CreateFileW. The stream is a
// temporary, so the file is closed when the statement ends.
void Put(const std::wstring& path, const std::string& bytes) {
  std::ofstream(platform::ToHostPath(path), std::ios::binary) << bytes;
}
std::string Get(const std::wstring& path) {
  std::ifstream in(platform::ToHostPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// OPEN_EXISTING creates nothing, so the file has to be there first.
HANDLE Open(const wchar_t* path, DWORD access, DWORD share) {
  return CreateFileW(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

#define CHILD_ONLY() \
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process"

// The holder shares reading only: nobody may rewrite, replace or rename it.
TEST(FileShareChild, IsRefusedWhatTheHolderDoesNotShare) {
  CHILD_ONLY();
  // The child itself offers to share reading and writing, so the refusal comes from what the
  // holder does not share.
  EXPECT_EQ(Open(kHeld, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  Put(kOther, "swapped");
  // FALSE allows an existing target to be overwritten, so only the share mode is left to stop the
  // copy.
  EXPECT_FALSE(CopyFileW(kOther, kHeld, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(MoveFileW(kHeld, L"C:\\Windows\\Temp\\moved.sys"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE reader = Open(kHeld, GENERIC_READ, FILE_SHARE_READ);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading is shared";
  CloseHandle(reader);
}

TEST(FileShareChild, OpensTheFileExclusivelyAndDies) {
  CHILD_ONLY();
  ASSERT_NE(Open(kHeld, GENERIC_READ, 0), INVALID_HANDLE_VALUE);
  // Ends the process without destructors or exit handlers, so nothing in the child closes the
  // handle first.
  std::_Exit(kDiedHolding);
}

TEST(FileShareProcesses, AnotherProcessIsRefusedWhatAnOpenHandleDoesNotShare) {
  tvtest::FreshBench bench;
  Put(kHeld, "checked");
  HANDLE h = Open(kHeld, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(tvtest::RunChildTest("FileShareChild.IsRefusedWhatTheHolderDoesNotShare", bench.Folder()), 0);
  // The refused copy must not have emptied or changed its target before it failed.
  EXPECT_EQ(Get(kHeld), "checked");
  CloseHandle(h);
  EXPECT_TRUE(MoveFileW(kHeld, L"C:\\Windows\\Temp\\moved.sys")) << "closed: nothing holds it";
}

TEST(FileShareProcesses, TheOpenHandlesOfAProcessThatDiedAreClosed) {
  tvtest::FreshBench bench;
  Put(kHeld, "x");
  ASSERT_EQ(tvtest::RunChildTest("FileShareChild.OpensTheFileExclusivelyAndDies", bench.Folder()), kDiedHolding);
  // The child had shared nothing, so this open would be refused if its handle still counted.
  HANDLE h = Open(kHeld, GENERIC_WRITE, 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// CopyFileW reads its source sharing reading and writing and writes its
// target sharing nothing; MoveFileW opens its source for deletion.
TEST(FileShare, CopyAndMoveAreRefusedWhatOpenHandlesDoNotShare) {
  tvtest::FreshBench bench;
  const wchar_t* a = L"C:\\Windows\\Temp\\a.bin";
  const wchar_t* b = L"C:\\Windows\\Temp\\b.bin";
  enum Op { kCopyFrom, kCopyOnto, kMove };
  struct Case {
    Op op;
    DWORD access, share;
    // Sharing is checked both ways. A copy from a file held for writing passes when the holder
    // shares reading, because the copy in turn shares writing; with FILE_SHARE_WRITE alone the
    // holder does not let it read. A move needs FILE_SHARE_DELETE from the holder, whatever else
    // is shared.
    bool allowed;
  } cases[] = {
      {kCopyFrom, GENERIC_READ, FILE_SHARE_READ, true},
      {kCopyFrom, GENERIC_WRITE, FILE_SHARE_READ, true},  // a log still being written
      {kCopyFrom, GENERIC_READ, 0, false},
      {kCopyFrom, GENERIC_WRITE, FILE_SHARE_WRITE, false},
      {kCopyOnto, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {kCopyOnto, 0, FILE_SHARE_READ, true},  // a handle without data access shares everything
      {kMove, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {kMove, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.op << " " << c.access << " " << c.share);
    // Both files are made anew for each row, since an allowed copy changes b and an allowed move
    // takes a away.
    DeleteFileW(a);
    DeleteFileW(b);
    Put(a, "A");
    Put(b, "B");
    // The handle goes on the file the row is about: the target for kCopyOnto, the source
    // otherwise.
    HANDLE h = Open(c.op == kCopyOnto ? b : a, c.access, c.share);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const BOOL done = c.op == kMove ? MoveFileW(a, L"C:\\Windows\\Temp\\c.bin") : CopyFileW(a, b, FALSE);
    EXPECT_EQ(done != FALSE, c.allowed);
    if (!done) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // Closed before the next row deletes the files, which a handle that does not share deletion
    // would prevent.
    CloseHandle(h);
    // MoveFileW does not replace an existing target, so a c.bin left behind would make a later
    // move fail for another reason.
    DeleteFileW(L"C:\\Windows\\Temp\\c.bin");
  }
}

}  // namespace
