// Timers: WM_TIMER on the platform clock.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/window.h>
#include <win/messages.h>
#include <win/sync.h>

namespace {

// Checks when WM_TIMER messages appear, how they are merged and when they stop. Times are given
// and measured on the platform clock, scaled for the duration of a test, and the messages are
// taken from the gtest thread's own queue. That queue carries over between tests, so those that
// read it empty it first.
void Drain() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(Timer, WmTimerArrivesForTheWindowAfterTheIntervalOnThePlatformClockAndRepeats) {
  platform::ScopedClockScale fast(100);
  Drain();
  HWND h = platform::CreateMessageWindow({});
  ASSERT_NE(SetTimer(h, 7, 1000, nullptr), 0u);
  for (int i = 0; i < 3; ++i) {
    const ULONGLONG start = GetTickCount64();
    MSG m;
    ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.wParam, 7u);
    // Only a lower bound is checked, as a busy machine may deliver late. Later rounds start
    // counting when the previous message was picked up, possibly after it fell due, so their wait
    // may be shorter.
    EXPECT_GE(GetTickCount64() - start, i == 0 ? 990u : 900u) << i;
  }
  EXPECT_TRUE(KillTimer(h, 7));
  // Three more intervals pass, enough for a timer that was still alive to show itself.
  Sleep(3000);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "a killed timer leaves no WM_TIMER";
  DestroyWindow(h);
}

TEST(Timer, ATimerThatFellDueSeveralTimesGivesOneWmTimer) {
  platform::ScopedClockScale fast(100);
  Drain();
  HWND h = platform::CreateMessageWindow({});
  SetTimer(h, 1, 1000, nullptr);
  // Five intervals go by unread, yet only one WM_TIMER may wait in the queue.
  Sleep(5000);
  MSG m;
  EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(h);
  Sleep(3000);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "the timers of a destroyed window end with it";
}

// A global, because a timer callback gets no pointer to the test's data.
int g_fired = 0;
void CALLBACK OnTimer(HWND hwnd, UINT msg, UINT_PTR, DWORD) {
  // Counts only a call with the arguments of a thread timer; a wrong window or message shows up as
  // a missing count.
  if (!hwnd && msg == WM_TIMER) ++g_fired;
}

TEST(Timer, AThreadTimerGetsAnIdOfItsOwnAndDispatchMessageWCallsItsCallback) {
  platform::ScopedClockScale fast(100);
  Drain();
  g_fired = 0;
  // Without a window the id passed in is not used, so the returned one must be kept for KillTimer.
  UINT_PTR id = SetTimer(nullptr, 0, 200, &OnTimer);
  ASSERT_NE(id, 0u);
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, id);
  DispatchMessageW(&m);
  EXPECT_EQ(g_fired, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id)) << "a timer that does not exist";
  // The message retrieved earlier is dispatched again, now that its timer is gone.
  DispatchMessageW(&m);
  EXPECT_EQ(g_fired, 1) << "a WM_TIMER naming no live timer calls nothing";
}

TEST(Timer, SetTimerOnAWindowThatIsNotTheCallersFails) {
  HWND h = platform::CreateMessageWindow({});
  DestroyWindow(h);
  EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 0u);
  EXPECT_FALSE(KillTimer(h, 1));
}

}  // namespace
