// Sent messages: direct calls on the owner thread, blocking cross-thread sends.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/window.h>
#include <win/messages.h>
#include <win/sync.h>

#include <atomic>
#include <future>
#include <thread>

#include "messages_pump.h"

namespace {

using msgtest::FinishesWithin;
using msgtest::PumpThread;

// Checks on which thread a sent message is handled, when the sender gets control back and with
// what result, with and without a time-out. The receiving window belongs to the test thread, to a
// PumpThread that keeps serving its queue, or to a hand-written thread that looks late or not at
// all. Promises pass the handle across and fix the order of the two sides, and FinishesWithin
// turns a hang into a failure. Echo doubles wParam for WM_USER, so 21 gives 42, and answers 0 to
// other messages.
LRESULT Echo(HWND, UINT msg, WPARAM w, LPARAM) { return msg == WM_USER ? static_cast<LRESULT>(w * 2) : 0; }

TEST(SendMessage, SendMessageWToAWindowOfTheCallingThreadCallsItsProcedureDirectly) {
  HWND h = platform::CreateMessageWindow({&Echo});
  EXPECT_EQ(SendMessageW(h, WM_USER, 21, 0), 42) << "no message loop needed";
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "nothing was queued";
  DestroyWindow(h);
}

TEST(SendMessage, SendMessageWFromAnotherThreadBlocksUntilTheOwnerHasProcessedIt) {
  // Declared before ui, so that ui's destructor joins the pump thread while the flag its procedure
  // writes still exists.
  std::atomic<bool> handled{false};
  PumpThread ui([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    // The delay makes a send that returned too early visible: handled would still be false.
    Sleep(30);
    handled = true;
    return static_cast<LRESULT>(w + 1);
  });
  EXPECT_EQ(SendMessageW(ui.Hwnd(), WM_USER, 41, 0), 42);
  EXPECT_TRUE(handled) << "returned only after the procedure";
  auto seen = ui.Log();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].tid, ui.Tid()) << "the procedure ran on the owner thread";
}

// Answers WM_USER with wParam * 10 and notes the thread it ran on.
LRESULT TimesTenOnThread(HWND hwnd, UINT msg, WPARAM w, LPARAM) {
  if (msg != WM_USER) return 0;
  *reinterpret_cast<DWORD*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)) = GetCurrentThreadId();
  return static_cast<LRESULT>(w * 10);
}

TEST(SendMessage, AThreadBlockedInSendMessageWStillProcessesMessagesSentToItsOwnWindows) {
  // A sends to B; B's procedure sends back to A's window before it answers.
  std::atomic<HWND> aWindow{nullptr};
  // With 4 sent to B, B sends 4 on to A, A answers 40, and B adds 1, giving 41. A's reply has to
  // come from a thread that is itself blocked in the send to B.
  PumpThread b([&](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    return SendMessageW(aWindow.load(), WM_USER, w, 0) + 1;
  });
  LRESULT result = 0;
  DWORD aTid = 0, ranOn = 0;
  ASSERT_TRUE(FinishesWithin([&] {
    aTid = GetCurrentThreadId();
    HWND a = platform::CreateMessageWindow({&TimesTenOnThread, reinterpret_cast<LONG_PTR>(&ranOn)});
    // Must be stored before the send, because B's procedure reads it while handling that message.
    aWindow = a;
    result = SendMessageW(b.Hwnd(), WM_USER, 4, 0);
    DestroyWindow(a);
  })) << "deadlock";
  EXPECT_EQ(result, 41);
  EXPECT_EQ(ranOn, aTid) << "A answered on its own thread while it waited";
}

// Counts WM_USER and answers 7.
LRESULT CountAndAnswerSeven(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_USER) ++*reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return 7;
}

TEST(SendMessage, PeekMessageWAnswersAPendingSendAndDoesNotReturnIt) {
  std::promise<HWND> made;
  std::promise<void> go;
  std::atomic<int> calls{0};
  std::promise<BOOL> peeked;
  std::thread owner([&] {
    HWND h = platform::CreateMessageWindow({nullptr, reinterpret_cast<LONG_PTR>(&calls)});
    // Replaced after creation, as a subclassing dialog does.
    SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountAndAnswerSeven));
    made.set_value(h);
    go.get_future().wait();
    Sleep(20);  // let the send arrive
    MSG m;
    // Starts as TRUE so that the FALSE checked later must come from a peek. The loop stops once
    // calls is non-zero, so r keeps the result of the very peek during which the procedure ran.
    BOOL r = TRUE;
    while (calls == 0) r = PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
    peeked.set_value(r);
    DestroyWindow(h);
  });
  HWND h = made.get_future().get();
  // Has to come before the send: SendMessageW blocks until the owner peeks, and the owner does not
  // peek before it gets this signal.
  go.set_value();
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 7);
  EXPECT_FALSE(peeked.get_future().get());
  owner.join();
  EXPECT_EQ(calls, 1);
}

TEST(SendMessage, ASendToAWindowWhoseThreadEndsWithoutAnsweringReturnsZero) {
  std::promise<HWND> made;
  std::thread owner([&] {
    made.set_value(platform::CreateMessageWindow({&Echo}));
    Sleep(50);  // ends without ever looking at its queue
  });
  HWND h = made.get_future().get();
  // Starts at -1, so the 0 expected below can only be the send's result.
  LRESULT r = -1;
  ASSERT_TRUE(FinishesWithin([&] { r = SendMessageW(h, WM_USER, 5, 0); }));
  owner.join();
  EXPECT_EQ(r, 0);
}

TEST(SendMessageTimeout, AnAnsweredSendGivesTrueAndTheProceduresResult) {
  PumpThread ui([](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT { return msg == WM_USER ? static_cast<LRESULT>(w + 1) : 0; });
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(ui.Hwnd(), WM_USER, 41, 0, SMTO_NORMAL, 1000, &result));
  EXPECT_EQ(result, 42u);
}

// At namespace scope because the window procedure that counts is a lambda without captures. The
// test resets it first, so a repeated run starts from zero.
std::atomic<int> g_lateCalls{0};

TEST(SendMessageTimeout, ASendTheOwnerDoesNotTakeInTimeFailsWithErrorTimeoutAndIsWithdrawn) {
  // With platform time running 100 times as fast, the 500 ms time-out takes about 5 ms of real
  // time.
  platform::ScopedClockScale fast(100);
  g_lateCalls = 0;
  std::promise<HWND> made;
  std::promise<void> timedOut;
  std::thread owner([&] {
    made.set_value(platform::CreateMessageWindow({[](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == WM_USER) ++g_lateCalls;
      return 1;
    }}));
    timedOut.get_future().wait();  // busy: looks at its queue only after the sender gave up
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  });
  HWND h = made.get_future().get();
  const auto start = GetTickCount64();
  // A non-zero start shows that the failed call itself wrote the 0 checked below.
  DWORD_PTR result = 7;
  EXPECT_FALSE(SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_BLOCK, 500, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(GetTickCount64() - start, 500u) << "the time-out is platform time";
  EXPECT_EQ(result, 0u);
  // Only now may the owner drain its queue; a send still pending there would raise g_lateCalls.
  // Joining before the count is read ensures that the drain has finished.
  timedOut.set_value();
  owner.join();
  EXPECT_EQ(g_lateCalls, 0) << "a withdrawn send never reaches the procedure";
}

TEST(SendMessageTimeout, ASendToAWindowThatIsGoneFailsWithInvalidWindowHandle) {
  HWND h = platform::CreateMessageWindow({&Echo});
  DestroyWindow(h);
  EXPECT_FALSE(SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_NORMAL, 100, nullptr));
  // Read directly after the failed call, before another call can replace the thread's last error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(SendMessageTimeout, AnOwnerThatEndsUnansweredGivesTrueUnlessErrorOnExitIsAsked) {
  for (const UINT flags : {SMTO_NORMAL, SMTO_ERRORONEXIT}) {
    std::promise<HWND> made;
    std::thread owner([&] {
      made.set_value(platform::CreateMessageWindow({&Echo}));
      Sleep(50);
    });
    HWND h = made.get_future().get();
    LRESULT r = -1;
    // The 10000 ms time-out is far longer than the owner's 50 ms life, so it is the thread's end
    // that finishes the send. SMTO_NORMAL then reports TRUE without an answer, SMTO_ERRORONEXIT
    // reports FALSE.
    ASSERT_TRUE(FinishesWithin([&] { r = SendMessageTimeoutW(h, WM_USER, 5, 0, flags, 10000, nullptr); }));
    owner.join();
    EXPECT_EQ(r, flags == SMTO_NORMAL ? TRUE : FALSE) << flags;
  }
}

}  // namespace
