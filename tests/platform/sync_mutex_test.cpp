// Mutexes: ownership, recursion and abandonment as Windows documents them,
// for unnamed mutexes and for named ones alike.
#include <gtest/gtest.h>
#include <win/sync.h>

#include <thread>

#include "support/fixtures.h"

namespace {

// Checks who owns a mutex by comparing what the test thread and short-lived other threads get from
// waits and releases. Ownership belongs to a thread and is counted, so most checks need a second
// thread, started and joined in place or through WaitFromAnotherThread. The loops run the same
// steps for each row of the table, where a null name means an unnamed mutex, with a fresh bench
// per row.
struct MutexKind {
  const char* label;
  const wchar_t* name;
};
const MutexKind kKinds[] = {{"unnamed", nullptr}, {"named", L"TvTestMutex"}};

// What a wait by another thread returns; a mutex it gets is released again.
DWORD WaitFromAnotherThread(HANDLE h, DWORD ms) {
  DWORD result = WAIT_FAILED;
  // The wait needs its own thread, because the owner's wait would succeed by recursion. Joining
  // first makes the result ready to read.
  std::thread([&] {
    result = WaitForSingleObject(h, ms);
    // An abandoned wait grants ownership too. Without the release, the end of this thread would
    // abandon the mutex again and change what later waits return.
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(h);
  }).join();
  return result;
}

TEST(Mutex, IsRecursiveForItsOwnerAndFreeOnlyAfterAsManyReleases) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    HANDLE m = CreateMutexW(nullptr, TRUE, k.name);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // INFINITE returns at once because the caller is the owner; a mutex without recursion would
    // hang here.
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // Creation as owner counts 1 and the two waits make 3, so two releases leave 1.
    EXPECT_EQ(WaitFromAnotherThread(m, 0), WAIT_TIMEOUT) << "still held once";
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitFromAnotherThread(m, 0), WAIT_OBJECT_0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(m)) << "a fourth release has nothing to give back";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(m);
  }
}

TEST(Mutex, ReleaseMutexByAThreadThatDoesNotOwnItFailsWithErrorNotOwner) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    HANDLE m = CreateMutexW(nullptr, TRUE, k.name);
    ASSERT_NE(m, nullptr);
    BOOL released = TRUE;
    DWORD error = 0;
    std::thread([&] {
      released = ReleaseMutex(m);
      // The last error is kept per thread, so it has to be read here and not after the join.
      error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitFromAnotherThread(m, 0), WAIT_TIMEOUT) << "the owner keeps it";
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
  }
}

TEST(Mutex, AMutexWhoseOwnerThreadEndsIsAbandonedToTheNextWaiterOnce) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    HANDLE m = CreateMutexW(nullptr, FALSE, k.name);
    ASSERT_NE(m, nullptr);
    // The thread ends without a release, which is what abandons the mutex.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    // The abandoned wait made the caller the owner.
    EXPECT_EQ(WaitFromAnotherThread(m, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0) << "abandonment is reported once";
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
  }
}

TEST(Mutex, AThreadAlreadyWaitingGetsWaitAbandonedWhenTheOwnerEnds) {
  for (const auto& k : kKinds) {
    SCOPED_TRACE(k.label);
    tvtest::FreshBench bench;
    HANDLE m = CreateMutexW(nullptr, FALSE, k.name);
    HANDLE owned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
      EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
      SetEvent(owned);
      WaitForSingleObject(go, 5000);
    });
    // Waiting for the owner's signal keeps the waiter started below from taking the mutex first.
    ASSERT_EQ(WaitForSingleObject(owned, 5000), WAIT_OBJECT_0);
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
      result = WaitForSingleObject(m, 5000);
      ReleaseMutex(m);
    });
    // Whether the waiter is already blocked or arrives later, the owner still ends without
    // releasing, so the result is the same.
    SetEvent(go);
    owner.join();
    waiter.join();
    EXPECT_EQ(result, WAIT_ABANDONED);
    for (HANDLE h : {m, owned, go}) CloseHandle(h);
  }
}

TEST(Mutex, AnotherThreadWaitsUntilTheOwnerReleasesIt) {
  tvtest::FreshBench bench;
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    result = WaitForSingleObject(m, 5000);
    ReleaseMutex(m);
  });
  // The pause gives the waiter time to block. If it starts later still, it finds the mutex free
  // and gets the same WAIT_OBJECT_0.
  Sleep(20);
  ReleaseMutex(m);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  CloseHandle(m);
}

}  // namespace
