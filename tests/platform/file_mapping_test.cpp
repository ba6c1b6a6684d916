// File mappings over the paging file: every handle and view of a name is the
// same memory, also in another process; a new mapping starts zeroed; a view
// outlives the handles.
#include <gtest/gtest.h>
#include <platform/kobject.h>
#include <win/memory.h>
#include <win/sync.h>

#include <algorithm>
#include <cstring>

#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

// Named and unnamed mappings are created, written through one view and read through another, to
// show which of them share memory and for how long. CreateMapping and View wrap the two API calls
// with the arguments most tests want. The test across processes starts this binary again for a
// single child test, which finds the mapping and an event by name on the parent's bench. Errors
// are read straight after the call that set them, since a later call may change them.
const wchar_t kName[] = L"TvSharedMemory";
const wchar_t kWritten[] = L"TvChildWroteTheMemory";
constexpr DWORD kSize = 4096;

// INVALID_HANDLE_VALUE asks for memory backed by the paging file and not by a file. A null name
// makes a mapping that nobody can open by name.
HANDLE CreateMapping(LPCWSTR name, DWORD size = kSize) {
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
}

// Offset 0 and length 0 map everything from the start to the end of the mapping, whatever size its
// creator gave it.
char* View(HANDLE mapping, DWORD access = FILE_MAP_ALL_ACCESS) {
  return static_cast<char*>(MapViewOfFile(mapping, access, 0, 0, 0));
}

TEST(FileMapping, EveryHandleAndViewOfANameIsTheSameMemory) {
  tvtest::FreshBench bench;
  HANDLE a = CreateMapping(kName);
  // Asks for 16 bytes but gets the existing mapping. The call succeeds, and only the last error
  // tells that nothing new was made.
  HANDLE b = CreateMapping(kName, 16);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE c = OpenFileMappingW(FILE_MAP_READ, FALSE, kName);
  char* wa = View(a);
  char* wb = View(b);
  const char* rc = View(c, FILE_MAP_READ);
  ASSERT_TRUE(wa && wb && rc);
  EXPECT_NE(wa, wb);
  // "tail!" takes 6 bytes with its terminator, so it fills 4090 to 4095, the very end of the
  // mapping and far beyond the 16 bytes asked for through b.
  std::strcpy(wa + kSize - 6, "tail!");
  EXPECT_STREQ(wb + kSize - 6, "tail!") << "the existing mapping's size, not the one asked for";
  EXPECT_STREQ(rc + kSize - 6, "tail!");
  for (const void* v : {static_cast<const void*>(wa), static_cast<const void*>(wb), static_cast<const void*>(rc)})
    EXPECT_TRUE(UnmapViewOfFile(v));
  for (HANDLE h : {a, b, c}) CloseHandle(h);
}

TEST(FileMapping, AViewKeepsItsMemoryAfterTheLastHandleAndANewMappingOfTheNameStartsZeroed) {
  tvtest::FreshBench bench;
  const size_t handles = platform::OpenHandleCount();
  HANDLE old = CreateMapping(kName);
  char* kept = View(old);
  ASSERT_NE(kept, nullptr);
  // Filled with a value other than zero, so that memory handed on to the new mapping would show in
  // the count of zeros below.
  std::memset(kept, 'k', kSize);
  CloseHandle(old);
  // The view is still mapped, yet it does not count as an open handle.
  EXPECT_EQ(platform::OpenHandleCount(), handles);
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, kName), nullptr) << "the name went with the last handle";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  HANDLE fresh = CreateMapping(kName);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  char* view = View(fresh);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::count(view, view + kSize, 0), kSize);
  // Checked after the new mapping exists: the old view still has its own content, so the two are
  // separate memory under one name.
  EXPECT_EQ(std::count(kept, kept + kSize, 'k'), kSize);
  UnmapViewOfFile(view);
  UnmapViewOfFile(kept);
  CloseHandle(fresh);
}

TEST(FileMapping, AnUnnamedMappingIsMemoryOfItsOwn) {
  HANDLE a = CreateMapping(nullptr);
  HANDLE b = CreateMapping(nullptr);
  char* va = View(a);
  char* vb = View(b);
  ASSERT_TRUE(va && vb);
  va[0] = 'a';
  // Would be 'a' if mappings without a name were taken for the same one.
  EXPECT_EQ(vb[0], 0);
  UnmapViewOfFile(va);
  UnmapViewOfFile(vb);
  CloseHandle(a);
  CloseHandle(b);
}

TEST(FileMapping, RefusedRequests) {
  tvtest::FreshBench bench;
  // A valid handle of the wrong kind: it stands in for a file below and later for a mapping.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const struct {
    const char* what;
    HANDLE file;
    DWORD protect, sizeHigh, sizeLow;
    DWORD error;
  } creates[] = {
      {"size 0 of the paging file", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
      {"a mapping of a file", event, PAGE_READWRITE, 0, kSize, ERROR_NOT_SUPPORTED},
  };
  for (const auto& c : creates) {
    EXPECT_EQ(CreateFileMappingW(c.file, nullptr, c.protect, c.sizeHigh, c.sizeLow, kName), nullptr) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  HANDLE m = CreateMapping(kName);
  EXPECT_EQ(MapViewOfFile(event, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // 4097 bytes of a mapping of 4096, one more than there is.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, kSize + 1), nullptr) << "past the mapping";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  char* view = View(m);
  // The failed call must leave the view mapped, which the successful unmapping below confirms.
  EXPECT_FALSE(UnmapViewOfFile(view + 1)) << "not a view's base";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_TRUE(UnmapViewOfFile(view));
  EXPECT_FALSE(UnmapViewOfFile(view)) << "already unmapped";
  CloseHandle(m);
  CloseHandle(event);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// leave the test itself.
#define CHILD_ONLY() \
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process"

TEST(FileMappingChild, WritesTheSharedMemory) {
  CHILD_ONLY();
  // Opens and does not create, so the child fails if it is not on the parent's bench instead of
  // writing to a mapping of its own.
  HANDLE m = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kName);
  HANDLE written = OpenEventW(EVENT_MODIFY_STATE, FALSE, kWritten);
  ASSERT_TRUE(m && written);
  char* view = View(m, FILE_MAP_WRITE);
  ASSERT_NE(view, nullptr);
  std::strcpy(view, "from the child");
  SetEvent(written);
}

TEST(FileMappingProcesses, TwoProcessesOnOneBenchShareANamedMapping) {
  tvtest::FreshBench bench;
  HANDLE m = CreateMapping(kName);
  // Manual reset, so the event stays set after the child has ended.
  HANDLE written = CreateEventW(nullptr, TRUE, FALSE, kWritten);
  const char* view = View(m, FILE_MAP_READ);
  ASSERT_EQ(tvtest::RunChildTest("FileMappingChild.WritesTheSharedMemory", bench.Folder()), 0);
  // The child has ended by now, so no waiting is needed. The event proves that its body ran, since
  // a skipped test would also end with 0.
  EXPECT_EQ(WaitForSingleObject(written, 0), WAIT_OBJECT_0);
  EXPECT_STREQ(view, "from the child");
  UnmapViewOfFile(view);
  CloseHandle(written);
  CloseHandle(m);
}

}  // namespace
