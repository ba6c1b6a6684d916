// Named objects between two processes on one bench: a second process is this
// test binary again, running one of the SyncChild tests.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <win/sync.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

// Runs one side of each scenario in a child process and checks from the parent what waits and
// opens return. The names here are the only link between the two sides, and the child reaches them
// through the bench folder passed to RunChildTest. SyncChild tests are the child's half and skip
// themselves in a normal run; SyncProcesses tests start them and compare exit codes.
const wchar_t kMutex[] = L"ICOperateSync_2014_3_28";
const wchar_t kHeld[] = L"TvChildHoldsTheMutex";
const wchar_t kLetGo[] = L"TvChildMayLetGo";
const wchar_t kEvent[] = L"TvSharedEvent";
// Differs from gtest's own 0 and 1, so the parent can tell that the child got as far as holding
// the mutex.
constexpr int kDiedHolding = 3;

// GTEST_SKIP returns from the function that uses it, so this has to come before the test touches
// any object.
#define CHILD_ONLY() \
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process"

TEST(SyncChild, TakesTheMutexAndDies) {
  CHILD_ONLY();
  HANDLE m = CreateMutexW(nullptr, FALSE, kMutex);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  std::_Exit(kDiedHolding);  // no clean-up of any kind
}

TEST(SyncChild, HoldsTheMutexUntilToldToLetGo) {
  CHILD_ONLY();
  HANDLE m = CreateMutexW(nullptr, FALSE, kMutex);
  // The child only opens the two events, so the parent must create them before starting it.
  HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, kHeld);
  HANDLE letGo = OpenEventW(SYNCHRONIZE, FALSE, kLetGo);
  ASSERT_NE(held, nullptr);
  ASSERT_NE(letGo, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Set only once the mutex is owned, so the parent cannot start its timed wait on a free mutex.
  SetEvent(held);
  EXPECT_EQ(WaitForSingleObject(letGo, 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST(SyncChild, SetsTheEvent) {
  CHILD_ONLY();
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, kEvent);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(SetEvent(e));
}

TEST(SyncProcesses, AMutexWhoseOwnerProcessDiesIsAbandonedToTheNextWaiter) {
  tvtest::FreshBench bench;
  HANDLE m = CreateMutexW(nullptr, FALSE, kMutex);
  // The parent's open handle keeps the mutex alive after the child dies; otherwise there would be
  // nothing left to report as abandoned.
  ASSERT_EQ(tvtest::RunChildTest("SyncChild.TakesTheMutexAndDies", bench.Folder()), kDiedHolding);
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(SyncProcesses, TheHandlesOfAProcessThatDiesAreClosed) {
  tvtest::FreshBench bench;
  ASSERT_EQ(tvtest::RunChildTest("SyncChild.TakesTheMutexAndDies", bench.Folder()), kDiedHolding);
  // Here the parent never had a handle, so the object goes with the child's.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, kMutex), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SyncProcesses, AMutexHeldByAnotherProcessMakesATenSecondWaitTimeOutAfterTenSecondsOfClockTime) {
  tvtest::FreshBench bench;
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, kHeld);
  HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, kLetGo);
  int childResult = -1;
  std::thread child(
      [&] { childResult = tvtest::RunChildTest("SyncChild.HoldsTheMutexUntilToldToLetGo", bench.Folder()); });
  // The other process wakes this one through the shared event.
  ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0);
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kMutex);
  ASSERT_NE(m, nullptr);
  {
    // The fast clock starts after the child has reported in, so process start-up is not timed
    // against it. The 10000 ms wait then takes about 50 ms of real time, well under the 2 seconds
    // allowed.
    platform::ScopedClockScale fast(200);
    auto real0 = std::chrono::steady_clock::now();
    ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - t0, 10000u);
    EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::seconds(2));
  }
  SetEvent(letGo);
  child.join();
  EXPECT_EQ(childResult, 0);
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0) << "released, not abandoned";
  EXPECT_TRUE(ReleaseMutex(m));
  for (HANDLE h : {held, letGo, m}) CloseHandle(h);
}

TEST(SyncProcesses, TwoProcessesOnOneBenchShareANamedEvent) {
  tvtest::FreshBench bench;
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, kEvent);
  ASSERT_EQ(tvtest::RunChildTest("SyncChild.SetsTheEvent", bench.Folder()), 0);
  // The child has already exited, yet its signal remains because no wait had taken it.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "auto reset, for both processes";
  CloseHandle(e);
}

}  // namespace
