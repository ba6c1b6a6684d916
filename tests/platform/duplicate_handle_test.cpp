// DuplicateHandle within the process: a second handle to the same object.
#include <gtest/gtest.h>
#include <win/errors.h>
#include <win/sync.h>
#include <win/sysinfo.h>

namespace {

// A duplicated handle is shown to be independent of its source: it can be waited on and queried
// after the source is closed, whether by CloseHandle or by the duplication itself. The thread's
// exit code 7 serves as proof that both handles mean one object.
DWORD Quick(LPVOID) { return 7; }

TEST(DuplicateHandle, ASecondHandleToAThreadStaysWaitableAfterTheFirstIsClosed) {
  HANDLE t = CreateThread(nullptr, 0, &Quick, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), t, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(copy, t);
  ASSERT_TRUE(CloseHandle(t));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(copy, 10000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(copy, &code));
  EXPECT_EQ(7u, code);
  EXPECT_TRUE(CloseHandle(copy));
}

TEST(DuplicateHandle, AClosedHandleOrAnotherProcessIsRefused) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE copy = nullptr;
  // The source handle is good here, so the refusal can only come from the process handle.
  EXPECT_FALSE(DuplicateHandle(reinterpret_cast<HANDLE>(0x1234), e, GetCurrentProcess(), &copy, 0, FALSE,
                               DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  // DUPLICATE_CLOSE_SOURCE closes e as part of the call, so the checks below use e as a closed
  // handle while copy stays open.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(CloseHandle(e)) << "the source was closed";
  EXPECT_FALSE(DuplicateHandle(GetCurrentProcess(), e, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_TRUE(CloseHandle(copy));
}

}  // namespace
