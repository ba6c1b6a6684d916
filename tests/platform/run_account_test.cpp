// The run account's waits: what the program asked to wait for (Sleep, a wait
// whose time-out expired, a message wait a timer ended) counts, a wait that
// a signal ended does not; the account reaches the file ZEL_ACCOUNT names at exit.
#include <gtest/gtest.h>

#include <platform/clock.h>
#include <platform/run_account.h>
#include <win/messages.h>
#include <win/sync.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

// Compares the wait time the account adds with what each action asked for, then checks the totals
// a separate process leaves in a file. WaitNsOf measures one action inside this process. For the
// file, the last test starts RunAccountChild as a second process, which books known amounts and
// exits, and the parent reads them back. The account counts in nanoseconds, and this factor turns
// milliseconds into them.
constexpr std::uint64_t kMs = 1000000;

// Takes the difference of two snapshots, so waits booked by earlier tests do not matter.
std::uint64_t WaitNsOf(const std::function<void()>& action) {
  const std::uint64_t before = platform::account::Snapshot().waitNs;
  action();
  return platform::account::Snapshot().waitNs - before;
}

struct WaitCase {
  const char* name;
  std::function<void()> action;
  std::uint64_t expectedMs;
};

TEST(RunAccount, CountsTheWaitsTheProgramAskedFor) {
  platform::ScopedClockScale fast(100);
  HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Manual-reset, so the wait on it alone leaves it signalled for the wait on several objects that
  // follows.
  HANDLE set = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  const HANDLE both[] = {unset, set};
  const HANDLE none[] = {unset, unset};
  const WaitCase cases[] = {
      {"Sleep", [] { Sleep(40); }, 40},
      {"Sleep(0)", [] { Sleep(0); }, 0},
      {"a time-out that expires", [&] { EXPECT_EQ(WaitForSingleObject(unset, 30), WAIT_TIMEOUT); }, 30},
      {"a zero time-out", [&] { EXPECT_EQ(WaitForSingleObject(unset, 0), WAIT_TIMEOUT); }, 0},
      {"a signalled object", [&] { EXPECT_EQ(WaitForSingleObject(set, 1000), WAIT_OBJECT_0); }, 0},
      {"any of several, one signalled",
       [&] { EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 500), WAIT_OBJECT_0 + 1); }, 0},
      {"all of several, none signalled",
       [&] { EXPECT_EQ(WaitForMultipleObjects(2, none, TRUE, 20), WAIT_TIMEOUT); }, 20},
  };
  // Equality holds because the requested time is booked, not the time measured: a 30 ms time-out
  // adds exactly 30,000,000 ns.
  for (const WaitCase& c : cases) EXPECT_EQ(WaitNsOf(c.action), c.expectedMs * kMs) << c.name;
  CloseHandle(unset);
  CloseHandle(set);
}

TEST(RunAccount, AMessageWaitCountsOnlyWhenATimerEndsIt) {
  // Slow enough that a late wake-up on a loaded machine stays inside the bound.
  platform::ScopedClockScale fast(4);
  MSG msg{};
  // Already queued when GetMessageW is called, so the call has nothing to wait for and adds 0.
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  EXPECT_EQ(WaitNsOf([&] { ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE); }), 0u);

  const UINT_PTR timer = SetTimer(nullptr, 0, 60, nullptr);
  const std::uint64_t waited = WaitNsOf([&] {
    ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  });
  KillTimer(nullptr, timer);
  // This wait is measured, so the 60 ms timer gets a band of 40 to 120 ms.
  EXPECT_GE(waited, 40 * kMs);
  EXPECT_LE(waited, 120 * kMs);
}

TEST(RunAccountChild, SleepsAndExits) {
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process";
  // Drops whatever the process booked during start-up, so that the parent can compare exact sums.
  platform::account::Reset();
  platform::account::AddBus(7);
  platform::account::AddChip(11);
  Sleep(5);
  // Splits the waits: 5 ms fall before the first request and 30 ms after it, 35 ms in total.
  platform::account::NoteRequest();
  Sleep(30);
}

TEST(RunAccount, TheProcessWritesItsAccountAtExit) {
  tvtest::FreshBench bench;
  const auto file = bench.Folder() / "account.txt";
  setenv("ZEL_ACCOUNT", file.c_str(), 1);
  const int code = tvtest::RunChildTest("RunAccountChild.SleepsAndExits", bench.Folder());
  // Unset before the first ASSERT, which could leave the test early with the variable still set.
  unsetenv("ZEL_ACCOUNT");
  ASSERT_EQ(code, 0);
  const auto a = platform::account::Read(file);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->busNs, 7u);
  EXPECT_EQ(a->chipNs, 11u);
  EXPECT_EQ(a->waitNs, 35 * kMs);
  EXPECT_EQ(a->requests, 1u);
  EXPECT_GT(a->firstRequestNs, 0);
  EXPECT_EQ(a->waitBeforeFirstNs, 5 * kMs);
  EXPECT_EQ(a->timing, "off");
}

}  // namespace
