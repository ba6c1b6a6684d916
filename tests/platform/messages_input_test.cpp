// Input, painting and the message waits: where input and WM_PAINT come in
// the order of retrieval, and what wakes WaitMessage and
// MsgWaitForMultipleObjects.
#include <gtest/gtest.h>
#include <platform/window.h>
#include <win/dialog.h>
#include <win/messages.h>
#include <win/sync.h>

#include <atomic>
#include <thread>
#include <vector>

#include "messages_pump.h"

namespace {

// Puts posted messages, input, paints and timers on a thread's queue and checks the order in which
// they come out, then checks what ends a message wait. Popup makes the visible top-level window
// that several tests share as a starting point, and Drain empties the queue into a list of message
// ids. Both work on the calling thread, because a window's messages can only be retrieved by the
// thread that created it.
HWND Popup() {
  return CreateWindowExW(0, L"", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Peeks without a window filter, so thread messages such as WM_QUIT are listed too, and
// PeekMessageW returns TRUE for WM_QUIT, so the loop goes on past it. A paint must be validated
// here: taking WM_PAINT does not clear the update region, and the loop would otherwise get it
// again forever.
std::vector<UINT> Drain(HWND h) {
  std::vector<UINT> got;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(m.message);
    if (m.message == WM_PAINT) ValidateRect(h, nullptr);
  }
  return got;
}

TEST(MessageOrder, PostedThenInputThenQuitThenPaintThenTimers) {
  HWND h = Popup();
  // The five sources are set up in the reverse of the expected order, so retrieval by age alone
  // would fail. The sleep lets the timer come due before the drain.
  SetTimer(h, 1, 0, nullptr);
  Sleep(20);
  InvalidateRect(h, nullptr, TRUE);
  PostQuitMessage(0);
  platform::PostInput(h, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(h, WM_USER, 0, 0);
  EXPECT_EQ(Drain(h), (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_QUIT, WM_PAINT, WM_TIMER}));
  KillTimer(h, 1);
  DestroyWindow(h);
}

TEST(MessageOrder, WmPaintStaysUntilTheWindowIsValidated) {
  HWND h = Popup();
  InvalidateRect(h, nullptr, TRUE);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) << "taking it does not validate";
  DispatchMessageW(&m);  // DefWindowProcW validates
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(h);
}

TEST(MessageOrder, InputForADisabledOrHiddenWindowOrAChildOfOneIsDropped) {
  HWND h = Popup();
  HWND child = CreateWindowExW(0, WC_BUTTONW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, h, nullptr, nullptr, nullptr);
  platform::PostInput(child, WM_LBUTTONUP, 0, 0);
  // The click was posted while h was still enabled, so it is the state at retrieval that drops it.
  EnableWindow(h, FALSE);
  EXPECT_TRUE(Drain(h).empty()) << "a click on a child of a disabled window goes nowhere";
  EnableWindow(h, TRUE);
  platform::PostInput(h, WM_KEYDOWN, VK_ESCAPE, 0);
  ShowWindow(h, SW_HIDE);
  EXPECT_TRUE(Drain(h).empty());
  ShowWindow(h, SW_SHOW);
  platform::PostInput(h, WM_KEYDOWN, VK_ESCAPE, 0);
  // Exactly one key: the click and the key dropped earlier do not come back once the window is
  // enabled and shown again.
  EXPECT_EQ(Drain(h), std::vector<UINT>{WM_KEYDOWN});
  DestroyWindow(h);
}

TEST(MessageWait, WaitMessageReturnsWhenAnotherThreadPosts) {
  MSG m;
  // Peeking makes sure this thread has a message queue before the poster uses PostThreadMessageW,
  // which fails for a thread without one.
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  const DWORD self = GetCurrentThreadId();
  std::thread poster([self] {
    // Gives the main thread time to be inside WaitMessage when the post arrives.
    Sleep(20);
    PostThreadMessageW(self, WM_USER, 0, 0);
  });
  WaitMessage();
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  poster.join();
}

TEST(MessageWait, MsgWaitForMultipleObjectsGivesTheHandleTheMessageOrTheTimeOut) {
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  MSG m;
  // Leftovers from earlier tests must go first, or the wait below would report a message instead
  // of WAIT_TIMEOUT.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
  SetEvent(events[1]);
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  // The event is manual-reset and stays signalled; without this the next wait would report index 1
  // again, not the message.
  ResetEvent(events[1]);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
  // A message is reported as one past the last handle: index 2 with two handles, index 0 with
  // none.
  EXPECT_EQ(MsgWaitForMultipleObjects(2, events, FALSE, 1000, QS_ALLINPUT), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0) << "the message is still there";
  PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST(MessageWait, AThreadInMsgWaitAnswersMessagesSentToIt) {
  msgtest::PumpThread ui;
  std::atomic<HWND> mine{nullptr};
  std::atomic<bool> answered{false};
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread waiter([&] {
    // Created on the waiter thread, so the send below can only be answered there. The atomic
    // publishes the handle to the main thread, which polls for it.
    mine = platform::CreateMessageWindow({[](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_USER ? 7 : 0; }});
    // With one handle, WAIT_OBJECT_0 means done was set and ends the loop; WAIT_OBJECT_0 + 1 means
    // messages, which are pumped before waiting again.
    while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
  });
  while (!mine.load()) Sleep(1);
  EXPECT_EQ(SendMessageW(mine, WM_USER, 0, 0), 7);
  SetEvent(done);
  waiter.join();
  CloseHandle(done);
}

TEST(DialogManager, IsDialogMessageTakesOnlyTheDialogsMessagesAndTurnsKeysIntoCommands) {
  HWND dlg = Popup();
  std::vector<WPARAM> commands;
  // A lambda with captures cannot become a window procedure, so the procedure reaches the local
  // vector through this static pointer.
  static std::vector<WPARAM>* s_commands;
  s_commands = &commands;
  SetWindowLongPtrW(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) {
                      if (m == WM_COMMAND) s_commands->push_back(w);
                      return DefDlgProcW(h, m, w, l);
                    }));
  HWND def = CreateWindowExW(0, WC_BUTTONW, L"", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, 5, 5, dlg,
                             reinterpret_cast<HMENU>(UINT_PTR{1003}), nullptr, nullptr);
  HWND other = Popup();
  MSG enter{def, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  MSG escape{dlg, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
  MSG elsewhere{other, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dlg, &enter));
  EXPECT_TRUE(IsDialogMessageW(dlg, &escape));
  EXPECT_FALSE(IsDialogMessageW(dlg, &elsewhere));
  // Until now Enter gave 1003, the id of the default push button. From here it gives IDOK, though
  // no child has that id. The message for the other window adds no command, so the list is 1003,
  // IDCANCEL, IDOK.
  SendMessageW(dlg, DM_SETDEFID, IDOK, 0);
  EXPECT_TRUE(IsDialogMessageW(dlg, &enter));
  EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(1003, BN_CLICKED), MAKEWPARAM(IDCANCEL, BN_CLICKED),
                                           MAKEWPARAM(IDOK, BN_CLICKED)}));
  DestroyWindow(dlg);
  DestroyWindow(other);
}

}  // namespace
