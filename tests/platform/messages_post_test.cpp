// Posted messages, thread queues and the message loop.
#include <gtest/gtest.h>
#include <platform/window.h>
#include <win/messages.h>
#include <win/sync.h>

#include <future>
#include <thread>
#include <vector>

#include "messages_pump.h"

namespace {

using msgtest::PumpThread;

// Exercises thread message queues from both ends: posting to windows and threads, taking messages
// out by loop or filter, and what becomes of a queue or window when its owner ends. Tests that
// need a second thread use PumpThread, whose destructor posts WM_QUIT and joins; the others work
// on the queue of the gtest thread. That queue is shared by successive tests, so those that depend
// on its exact content call Drain first. Where a return value alone cannot tell the cause, the
// last error is read straight after the call.
const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// Empties the calling thread's queue between tests (gtest runs them on one thread).
void Drain() {
  MSG m;
  // PeekMessageW returns TRUE for WM_QUIT as well, so a leftover quit is removed too; a
  // GetMessageW loop would stop there, and would block once the queue was empty.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(Messages, PostMessageWToAWindowOfAnotherThreadIsReceivedByThatThreadsGetMessageWInOrder) {
  PumpThread ui;
  const std::vector<std::pair<UINT, WPARAM>> posts = {{WM_USER + 1, 10}, {WM_USER + 2, 20}, {WM_COMMAND, 1003}};
  for (auto [msg, w] : posts) ASSERT_TRUE(PostMessageW(ui.Hwnd(), msg, w, 7));
  // The posts return before the other thread has handled them, so the log is complete only after
  // this wait.
  ASSERT_TRUE(ui.WaitForCount(posts.size()));
  auto seen = ui.Log();
  for (size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(seen[i].message, posts[i].first) << i;
    EXPECT_EQ(seen[i].wParam, posts[i].second) << i;
    EXPECT_EQ(seen[i].lParam, 7) << i;
    EXPECT_EQ(seen[i].hwnd, ui.Hwnd()) << i;
    EXPECT_EQ(seen[i].tid, ui.Tid()) << "DispatchMessageW runs the procedure on the owner thread";
  }
}

TEST(Messages, PostMessageWToADestroyedOrUnknownWindowFailsWithErrorInvalidWindowHandle) {
  HWND destroyed = platform::CreateMessageWindow({});
  ASSERT_NE(destroyed, nullptr);
  ASSERT_TRUE(DestroyWindow(destroyed));
  // One handle was valid once, the other was not handed out by this test; both must fail alike.
  const HWND cases[] = {destroyed, reinterpret_cast<HWND>(static_cast<LONG_PTR>(0x7777))};
  for (HWND h : cases) {
    // Cleared before each call, so that the code read afterwards can only come from that call.
    // SendMessageW needs this most, since 0 is also an ordinary answer.
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(IsWindow(h));
  }
}

TEST(Messages, PostThreadMessageWToAThreadWithoutAQueueFailsWithErrorInvalidThreadId) {
  std::promise<DWORD> id;
  std::promise<void> release;
  std::thread plain([&] {
    id.set_value(GetCurrentThreadId());  // no user call: no queue
    // Keeps the thread alive during the post, so the failure is due to the absent queue and not to
    // an ended thread.
    release.get_future().wait();
  });
  DWORD tid = id.get_future().get();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  release.set_value();
  plain.join();

  DWORD ended = 0;
  {
    // Leaving the scope runs the destructor, which joins the thread. By the post below the id
    // belongs to a thread that did have a queue and has ended.
    PumpThread gone;
    ended = gone.Tid();
  }
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(ended, WM_USER, 0, 0)) << "the queue ends with its thread";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Messages, PostThreadMessageWReachesTheThreadsQueueWithoutAWindow) {
  std::promise<DWORD> id;
  std::promise<MSG> got;
  std::thread worker([&] {
    MSG m;
    // Must come before the id is handed out: a post that arrives before the queue exists fails,
    // and GetMessageW would then wait for ever.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    id.set_value(GetCurrentThreadId());
    GetMessageW(&m, nullptr, 0, 0);
    got.set_value(m);
  });
  ASSERT_TRUE(PostThreadMessageW(id.get_future().get(), WM_USER + 0x31, 5, 6));
  MSG m = got.get_future().get();
  worker.join();
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, WM_USER + 0x31);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(m.lParam, 6);
}

TEST(Messages, GetMessageWReturnsZeroForWmQuitAfterTheMessagesPostedBeforeIt) {
  Drain();
  struct Case {
    const char* name;
    void (*quit)();
    WPARAM exitCode;
  };
  const Case cases[] = {
      {"posted WM_QUIT", [] { PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 4, 0); }, 4},
      {"PostQuitMessage", [] { PostQuitMessage(3); }, 3},
  };
  for (const auto& c : cases) {
    // A null window posts to the calling thread's own queue. One message goes in before the quit
    // and one after, which shows where the quit takes its place.
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 1, 0, 0));
    c.quit();
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 0, 0)) << c.name;
    MSG m;
    std::vector<UINT> order;
    BOOL r;
    while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) order.push_back(m.message);
    EXPECT_EQ(r, FALSE) << c.name;
    EXPECT_EQ(m.message, WM_QUIT) << c.name;
    EXPECT_EQ(m.wParam, c.exitCode) << c.name;
    // A posted WM_QUIT keeps its place; the quit request waits for an empty queue.
    std::vector<UINT> want =
        c.exitCode == 4 ? std::vector<UINT>{WM_USER + 1} : std::vector<UINT>{WM_USER + 1, WM_USER + 2};
    EXPECT_EQ(order, want) << c.name;
    // The posted WM_QUIT ends the loop with WM_USER + 2 still queued; without this it would turn
    // up in the next case.
    Drain();
  }
}

TEST(Messages, GetMessageWReturnsMinusOneForAWindowFilterThatIsNoWindow) {
  HWND h = platform::CreateMessageWindow({});
  ASSERT_TRUE(DestroyWindow(h));
  MSG m;
  SetLastError(0);
  // -1 is neither the 0 of WM_QUIT nor a message, and it counts as true in a bare while condition.
  // Loops therefore test for > 0.
  EXPECT_EQ(GetMessageW(&m, h, 0, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, PeekMessageWWithPmNoRemoveLeavesTheMessageAndWithPmRemoveTakesIt) {
  Drain();
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "empty queue";
  ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 9, 1, 2));
  // PM_NOREMOVE only looks, so the next call finds the same message again.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 9);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 9);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, PeekMessageWFiltersByWindowAndByMessageRange) {
  Drain();
  HWND a = platform::CreateMessageWindow({});
  HWND b = platform::CreateMessageWindow({});
  // The message for window a is the oldest, so a filter that was ignored would return it first and
  // fail the first case.
  PostMessageW(a, WM_USER + 1, 0, 0);
  PostMessageW(b, WM_USER + 2, 0, 0);
  PostMessageW(nullptr, WM_USER + 3, 0, 0);
  PostMessageW(a, WM_TIMER + 0, 0, 0);
  struct Case {
    HWND hwnd;
    UINT min, max;
    UINT want;
  };
  const Case cases[] = {
      {b, 0, 0, WM_USER + 2},                   // that window only
      {kThreadOnly, 0, 0, WM_USER + 3},         // thread messages only
      {nullptr, WM_TIMER, WM_TIMER, WM_TIMER},  // a range
      {a, WM_USER, WM_USER + 5, WM_USER + 1},   // both
  };
  // Each case removes its message, so the four cases together empty the queue, as the check after
  // the loop expects. A range of 0 to 0 means no range filter.
  for (const auto& c : cases) {
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, c.hwnd, c.min, c.max, PM_REMOVE)) << c.want;
    EXPECT_EQ(m.message, c.want);
  }
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  PostQuitMessage(0);
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_REMOVE)) << "WM_QUIT passes any range";
  EXPECT_EQ(m.message, WM_QUIT);
  DestroyWindow(a);
  DestroyWindow(b);
}

// The window's user data holds a pointer to the test's counter, which must outlive the window. A
// plain int is enough, as the window is destroyed on the thread that created it.
LRESULT CountDestroy(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_DESTROY) ++*reinterpret_cast<int*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return 0;
}

TEST(Messages, DestroyWindowSendsWmDestroyAndDropsTheWindowsPostedMessages) {
  Drain();
  int destroyed = 0;
  HWND h = platform::CreateMessageWindow({&CountDestroy, reinterpret_cast<LONG_PTR>(&destroyed)});
  PostMessageW(h, WM_USER, 0, 0);
  ASSERT_TRUE(DestroyWindow(h));
  EXPECT_EQ(destroyed, 1);
  MSG m;
  // The WM_USER posted before the destruction is gone, although nobody took it out.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(DestroyWindow(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Messages, DestroyWindowOfAnotherThreadsWindowFailsWithErrorAccessDenied) {
  PumpThread ui;
  SetLastError(0);
  // Only the thread that created a window may destroy it; the refusal leaves the window alive.
  EXPECT_FALSE(DestroyWindow(ui.Hwnd()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(ui.Hwnd()));
}

TEST(Messages, AWindowBelongsToItsCreatorAndEndsWithThatThread) {
  HWND h = nullptr;
  DWORD tid = 0;
  {
    PumpThread ui;
    // Handle and thread id are copied out because they are checked after the pump has gone. The
    // pump does not destroy its window itself, so the window must end with its thread.
    h = ui.Hwnd();
    DWORD pid = 0;
    EXPECT_EQ(GetWindowThreadProcessId(h, &pid), ui.Tid());
    EXPECT_EQ(pid, GetCurrentProcessId());
    tid = ui.Tid();
  }
  EXPECT_NE(tid, 0u);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(GetWindowThreadProcessId(h, nullptr), 0u);
}

TEST(Messages, SetWindowLongPtrWReturnsThePreviousValueOfEachField) {
  // The second field sets the user data and the third the control id, as the two reads below show.
  HWND h = platform::CreateMessageWindow({nullptr, 11, 1050});
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 11);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_ID), 1050);
  EXPECT_EQ(SetWindowLongPtrW(h, GWLP_USERDATA, 12), 11);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), 12);
  // 0 could be a stored value, so the last error is what tells a bad index.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrW(h, 12345), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  DestroyWindow(h);
}

TEST(Messages, DefWindowProcWDestroysTheWindowOnWmClose) {
  HWND h = platform::CreateMessageWindow({});
  // The send runs on the owner thread and returns when WM_CLOSE has been handled, so the handle is
  // already dead on the next line.
  EXPECT_EQ(SendMessageW(h, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(h));
}

TEST(Messages, ADispatchedThreadMessageGoesNowhere) {
  // With a null window there is no procedure to call, and WM_USER is no key message to translate.
  MSG m{nullptr, WM_USER, 0, 0, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&m), 0);
  EXPECT_FALSE(TranslateMessage(&m));
}

}  // namespace
