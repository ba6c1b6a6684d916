// Events: manual and auto reset, as Windows documents them.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <win/sync.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace {

// Polls events with zero-length waits to read their state, then counts how many blocked threads a
// single set lets through. The first two tests run each combination once per entry here, null
// giving an unnamed event and the string a named one, so that both kinds must give the same
// results. A fresh bench per pass keeps the named event of one combination from reaching the next.
// The last test checks the error code when a handle is closed or belongs to the other object type.
const wchar_t* const kNames[] = {nullptr, L"TvTestEvent"};

TEST(Event, AManualResetEventStaysSignalledUntilResetAndAnAutoResetOneReleasesOneWait) {
  struct Case {
    BOOL manual;
    BOOL initial;
    DWORD firstWait;
    DWORD secondWait;
  };
  const Case cases[] = {
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
  };
  for (const wchar_t* name : kNames)
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (name ? "named" : "unnamed") << " manual=" << c.manual
                                      << " initial=" << c.initial);
      tvtest::FreshBench bench;
      HANDLE e = CreateEventW(nullptr, c.manual, c.initial, name);
      ASSERT_NE(e, nullptr);
      // A time-out of 0 returns at once but still takes an auto-reset signal. With manual FALSE
      // and initial TRUE, this wait gets WAIT_OBJECT_0 and the next WAIT_TIMEOUT.
      EXPECT_EQ(WaitForSingleObject(e, 0), c.firstWait);
      EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
      ASSERT_TRUE(SetEvent(e));
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
      EXPECT_EQ(WaitForSingleObject(e, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
      // The wait above may have used up the signal, so the event is set again to give ResetEvent
      // something to clear.
      ASSERT_TRUE(SetEvent(e));
      ASSERT_TRUE(ResetEvent(e));
      EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT) << "reset";
      CloseHandle(e);
    }
}

TEST(Event, OneSetReleasesEveryWaiterOfAManualResetEventAndOneOfAnAutoResetEvent) {
  // In the auto-reset passes two waiters must time out; at scale 100 their 3000 ms cost about 30
  // ms of real time.
  platform::ScopedClockScale fast(100);
  for (const wchar_t* name : kNames)
    for (BOOL manual : {TRUE, FALSE}) {
      SCOPED_TRACE(testing::Message() << (name ? "named" : "unnamed") << " manual=" << manual);
      tvtest::FreshBench bench;
      HANDLE e = CreateEventW(nullptr, manual, FALSE, name);
      std::atomic<int> released{0};
      std::vector<std::thread> waiters;
      for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
          if (WaitForSingleObject(e, 3000) == WAIT_OBJECT_0) ++released;
        });
      // A waiter may start only after this set. The signal stays until a wait takes it, so the
      // counts of 3 and 1 hold either way.
      SetEvent(e);
      for (auto& t : waiters) t.join();
      EXPECT_EQ(released.load(), manual ? 3 : 1);
      CloseHandle(e);
    }
}

TEST(Event, EventAndMutexFunctionsFailWithErrorInvalidHandleOnTheWrongObject) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // No handle is created between this close and the loop, so the old value cannot be reused for a
  // new object.
  CloseHandle(closed);
  for (HANDLE h : {mutex, closed}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(ResetEvent(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(mutex);
  CloseHandle(event);
}

}  // namespace
