// WaitForSingleObject and WaitForMultipleObjects: results, failures and
// time-outs, on the fast clock with several threads signalling each other.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <win/sync.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/fixtures.h"

namespace {

using std::chrono::steady_clock;

// Checks the return codes of single and multiple waits, which signals a wait consumes, and how
// time-outs behave when the clock is scaled. Most tests use auto-reset events, because a signal
// that is gone afterwards shows which wait took it. Zero time-outs poll the state without
// blocking, while the tests with relays and partners use long ones on a fast clock, so that a lost
// signal ends in a failure and not a hang.
HANDLE AutoEvent(const wchar_t* name = nullptr) { return CreateEventW(nullptr, FALSE, FALSE, name); }

void CloseAll(std::initializer_list<HANDLE> handles) {
  for (HANDLE h : handles) CloseHandle(h);
}

// Measures on steady_clock, which the clock scale does not touch, for comparison with the scaled
// GetTickCount64.
long long RealMsSince(steady_clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - t0).count();
}

TEST(Wait, ABadHandleFailsTheWaitWithErrorInvalidHandle) {
  HANDLE good = AutoEvent();
  HANDLE closed = AutoEvent();
  CloseHandle(closed);
  // With the good event signalled, a wait-any could succeed on index 0 alone. Both modes must
  // still fail because of the closed handle and leave this signal for the last wait.
  SetEvent(good);
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  const HANDLE pair[] = {good, closed};
  for (BOOL all : {FALSE, TRUE}) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, pair, all, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  EXPECT_EQ(WaitForSingleObject(good, 0), WAIT_OBJECT_0) << "the failed waits took nothing";
  CloseHandle(good);
}

TEST(Wait, WaitForMultipleObjectsTakesOneToSixtyFourHandles) {
  // One handle more than the limit of 64, so the same array serves the largest valid count and the
  // first invalid one.
  std::vector<HANDLE> events(MAXIMUM_WAIT_OBJECTS + 1);
  for (auto& e : events) e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, events.data(), TRUE, 0), WAIT_OBJECT_0);
  // Each event is signalled and manual-reset, so a valid count would succeed at once and only the
  // count can cause the failure.
  for (DWORD n : {0u, static_cast<DWORD>(MAXIMUM_WAIT_OBJECTS + 1)}) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(n, events.data(), FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  for (HANDLE e : events) CloseHandle(e);
}

TEST(Wait, WaitAnyReturnsTheLowestSignalledIndexAndTakesOnlyThatObject) {
  HANDLE a = AutoEvent(), b = AutoEvent(), c = AutoEvent();
  const HANDLE events[] = {a, b, c};
  // Set in reverse order to show that the index decides, not the time of signalling: the waits
  // return 1, then 2, then time out.
  SetEvent(c);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
  CloseAll({a, b, c});
}

TEST(Wait, WaitAnyReportsAnAbandonedMutexAsWaitAbandoned0PlusItsIndex) {
  HANDLE e = AutoEvent();
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  // The thread ends while owning the mutex, so the next wait finds it abandoned.
  std::thread([&] { WaitForSingleObject(m, 0); }).join();
  const HANDLE objects[] = {e, m};
  EXPECT_EQ(WaitForMultipleObjects(2, objects, FALSE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m)) << "and the caller owns it";
  CloseAll({e, m});
}

TEST(Wait, WaitAllTakesNothingUntilEveryObjectIsSignalled) {
  HANDLE a = AutoEvent(), b = AutoEvent();
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  const HANDLE objects[] = {a, b, m};
  SetEvent(a);
  // Only a is signalled. Nothing sets it again, so the final wait-all can succeed only if this
  // failed one left the signal in place.
  EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 0), WAIT_TIMEOUT);
  // A mutex owned elsewhere keeps the whole wait unsatisfied too.
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    WaitForSingleObject(m, 0);
    SetEvent(held);
    WaitForSingleObject(done, 5000);
    ReleaseMutex(m);
  });
  // Makes sure the other thread owns the mutex before b is set, so that the mutex alone blocks the
  // next wait-all.
  WaitForSingleObject(held, 5000);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(done);
  owner.join();
  // Each event was set just once, so success here proves that neither failed attempt took a
  // signal.
  EXPECT_EQ(WaitForMultipleObjects(3, objects, TRUE, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT) << "both auto-reset events taken";
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseAll({a, b, m, held, done});
}

TEST(Wait, WaitAllReportsAnAbandonedMutexAmongTheObjects) {
  HANDLE e = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
  std::thread([&] { WaitForSingleObject(m, 0); }).join();
  const HANDLE objects[] = {e, m};
  // A satisfied wait-all would normally return WAIT_OBJECT_0; the abandoned mutex at index 1
  // changes that to WAIT_ABANDONED_0 + 1.
  EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, 0), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseAll({e, m});
}

TEST(Wait, NamedAndUnnamedObjectsMixInOneWait) {
  tvtest::FreshBench bench;
  // At scale 100 the 500 ms sleeps take about 5 ms and the 10000 ms limits about 100 ms of real
  // time.
  platform::ScopedClockScale fast(100);
  HANDLE local = AutoEvent(), named = AutoEvent(L"TvMixedEvent");
  HANDLE m = CreateMutexW(nullptr, FALSE, L"TvMixedMutex");
  const HANDLE any[] = {local, named};
  std::thread setter([&] {
    Sleep(500);
    SetEvent(named);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, any, FALSE, 10000), WAIT_OBJECT_0 + 1);
  setter.join();
  // The first wait took only the named event, so local is still unsignalled. The mutex is free,
  // which leaves this wait depending on the second setter.
  const HANDLE all[] = {m, local};
  setter = std::thread([&] {
    Sleep(500);
    SetEvent(local);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, all, TRUE, 10000), WAIT_OBJECT_0);
  setter.join();
  EXPECT_TRUE(ReleaseMutex(m));
  CloseAll({local, named, m});
}

TEST(Wait, OnTheFastClockATenSecondTimeOutTakesTenSecondsOfClockTimeAndLittleRealTime) {
  platform::ScopedClockScale fast(200);
  HANDLE e = AutoEvent();
  auto real0 = steady_clock::now();
  ULONGLONG t0 = GetTickCount64();
  EXPECT_EQ(WaitForSingleObject(e, 10000), WAIT_TIMEOUT);
  // The two limits work together: at least 10000 ms must pass on the scaled clock, which at scale
  // 200 is about 50 ms of real time.
  EXPECT_GE(GetTickCount64() - t0, 10000u);
  EXPECT_LT(RealMsSince(real0), 1000);
  CloseHandle(e);
}

TEST(Wait, OnTheFastClockSignalsBetweenThreadsArriveBeforeLongTimeOutsAndAfterShortOnes) {
  platform::ScopedClockScale fast(100);
  // A relay: each thread waits for its event, spends 500 ms and passes it on.
  constexpr int kHops = 4;
  std::vector<HANDLE> events;
  // Four hops need five events, as thread i waits on event i and sets event i + 1. Manual reset
  // lets two threads wait on the last one.
  for (int i = 0; i <= kHops; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<std::thread> relay;
  // The index is captured by value because the loop changes it while the threads run.
  for (int i = 0; i < kHops; ++i)
    relay.emplace_back([&, i] {
      ASSERT_EQ(WaitForSingleObject(events[i], 10000), WAIT_OBJECT_0);
      Sleep(500);
      SetEvent(events[i + 1]);
    });
  DWORD shortWait = WAIT_FAILED;
  ULONGLONG t0 = GetTickCount64();
  // Started before the relay is set off. The last event comes after four sleeps, 2000 ms in all,
  // so a 1000 ms wait runs out first.
  std::thread impatient([&] { shortWait = WaitForSingleObject(events[kHops], 1000); });
  SetEvent(events[0]);
  EXPECT_EQ(WaitForSingleObject(events[kHops], 10000), WAIT_OBJECT_0);
  // The start time was read before the first event was set, so the elapsed time covers all four
  // sleeps.
  EXPECT_GE(GetTickCount64() - t0, 500u * kHops);
  impatient.join();
  EXPECT_EQ(shortWait, WAIT_TIMEOUT);
  for (auto& t : relay) t.join();
  for (HANDLE h : events) CloseHandle(h);
}

TEST(Wait, OnTheFastClockTwoThreadsPingPongWithoutMissingASignal) {
  platform::ScopedClockScale fast(200);
  // Auto reset makes each signal count for one round, and a signal set before the other side waits
  // is kept until it does.
  HANDLE ping = AutoEvent(), pong = AutoEvent();
  constexpr int kRounds = 50;
  int answered = 0;
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) return;
      ++answered;
      SetEvent(pong);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping);
    if (WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "no answer in round " << i;
      // Leaving the loop still reaches the join, since the partner gives up after its own time-out
      // on ping.
      break;
    }
  }
  // The counter is a plain int written by the partner, so it may be read only after the join.
  partner.join();
  EXPECT_EQ(answered, kRounds);
  CloseAll({ping, pong});
}

}  // namespace
