// Flow messages and the last status; the stop flag.
#include <gtest/gtest.h>
#include <win/sync.h>

#include <chrono>
#include <thread>
#include <vector>

#include "fake_main_dlg.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"

namespace {

using flowtest::FakeMainDlg;
using flowtest::ScopedMainDlg;

// Checks PostToMainWnd and IsStopRequested against a fake dialog running its own UI thread.
// PostToMainWnd first updates g_nLastStatus and then posts to the dialog that ScopedMainDlg has
// made the main one; the fake records each message with the status its handler saw.
// IsStopRequested reads the dialog's stop flag under the dialog's mutex.
struct LastStatusCase {
  UINT message;
  INT32 preset;
  WPARAM wParam;
  INT32 expected;
};

// A thread-exit message does not store its wParam but still applies the clear rule to the status
// already there: 41755 becomes 0, while 41709 and 41753 stay. A status message with 0 does store
// it, so 41709 becomes 0.
const LastStatusCase kLastStatusCases[] = {
    {WM_MP_PASS, 0, 41755, 0},
    {WM_MP_PASS, 0, 41753, 41753},
    {WM_MP_PROGRESS, 41721, 30, 30},
    {WM_MP_STATUS, 0, 41721, 41721},
    {WM_MP_FAIL, 0, 41709, 41709},
    {WM_MP_DEVICEINFO, 0, 41511, 41511},
    {WM_MP_STATUS, 41709, 0, 0},
    {WM_MP_THREADEXIT, 41755, 0, 0},
    {WM_MP_THREADEXIT, 41709, 0, 41709},
    {WM_MP_THREADEXIT, 41753, 0, 41753},
    // The seven success ids that clear it.
    {WM_MP_PASS, 5, 41751, 0},
    {WM_MP_PASS, 5, 41755, 0},
    {WM_MP_PASS, 5, 41851, 0},
    {WM_MP_PASS, 5, 41854, 0},
    {WM_MP_PASS, 5, 41910, 0},
    {WM_MP_PASS, 5, 41913, 0},
    {WM_MP_PASS, 5, 41931, 0},
    // Success ids that stay.
    {WM_MP_PASS, 5, 41752, 41752},
    {WM_MP_PASS, 5, 41852, 41852},
    {WM_MP_PASS, 5, 41853, 41853},
    {WM_MP_PASS, 5, 41929, 41929},
    {WM_MP_PASS, 5, 41930, 41930},
};

TEST(FlowMessages, PostToMainWndPostsOnceAndKeepsTheLastStatusByTheClearRule) {
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  // The fake keeps all posts across the rows, so the expected total grows by one per call.
  size_t n = 0;
  for (const auto& c : kLastStatusCases) {
    g_nLastStatus = c.preset;
    PostToMainWnd(c.message, c.wParam, 3);
    EXPECT_EQ(g_nLastStatus.load(), c.expected) << c.message << " " << c.wParam;
    // Waiting here also keeps the next row's preset from being written before the handler has read
    // this row's status.
    ASSERT_TRUE(dlg.WaitForPosts(++n));
    auto posted = dlg.PostedMessages();
    ASSERT_EQ(posted.size(), n) << "exactly one post per call";
    EXPECT_EQ(posted.back().message, c.message);
    EXPECT_EQ(posted.back().wParam, c.wParam);
    EXPECT_EQ(posted.back().lParam, 3);
    EXPECT_EQ(posted.back().lastStatus, c.expected) << "the handler sees the status that goes with the message";
  }
}

TEST(FlowMessages, WithoutADialogNothingIsPostedAndTheLastStatusStillChanges) {
  FakeMainDlg dlg;  // exists, but is not the main dialog
  g_nLastStatus = 0;
  PostToMainWnd(WM_MP_PASS, 41753, 0);
  EXPECT_EQ(g_nLastStatus.load(), 41753);
  PostToMainWnd(WM_MP_PASS, 41755, 0);
  EXPECT_EQ(g_nLastStatus.load(), 0);
  // The absence of a message cannot be waited for, so a wrong post gets some time to arrive.
  Sleep(20);
  EXPECT_TRUE(dlg.PostedMessages().empty());
}

TEST(FlowMessages, MessagesPostedByAWorkerThreadArriveInOrderOnTheUiThread) {
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  const std::vector<std::pair<UINT, WPARAM>> flow = {{WM_MP_STATUS, 41719}, {WM_MP_PROGRESS, 5},
                                                     {WM_MP_STATUS, 41721}, {WM_MP_PROGRESS, 65},
                                                     {WM_MP_PROGRESS, 100}, {WM_MP_PASS, 41755}};
  std::thread worker([&] {
    for (auto [msg, w] : flow) PostToMainWnd(msg, w, 0);
  });
  worker.join();
  ASSERT_TRUE(dlg.WaitForPosts(flow.size()));
  auto posted = dlg.PostedMessages();
  ASSERT_EQ(posted.size(), flow.size());
  for (size_t i = 0; i < flow.size(); ++i) {
    EXPECT_EQ(posted[i].message, flow[i].first) << i;
    EXPECT_EQ(posted[i].wParam, flow[i].second) << i;
  }
  // Only the last message's status is certain; for earlier ones the worker may already have moved
  // on. The flow ends with 41755, which clears it.
  EXPECT_EQ(posted.back().lastStatus, 0);
}

TEST(StopFlag, IsStopRequestedIsTrueOnlyForFlagOneOfAnExistingDialog) {
  g_pMainDlg = nullptr;
  EXPECT_FALSE(IsStopRequested()) << "no dialog";
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  // Only exactly 1 counts as a stop; 2 and -1 show that a plain non-zero test would be wrong.
  const std::pair<int, bool> cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
  for (auto [flag, stopped] : cases) {
    dlg.SetStopFlag(flag);
    EXPECT_EQ(IsStopRequested(), stopped) << flag;
  }
}

TEST(StopFlag, IsStopRequestedWaitsForTheMutexHolderAndReadsWhatItWrote) {
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    dlg.Lock();
    SetEvent(held);
    Sleep(50);
    dlg.SetStopFlag(1);  // recursive for its owner
    dlg.Unlock();
  });
  // Signalled once the holder has the mutex, so the question below cannot be asked before the lock
  // is taken.
  ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(IsStopRequested());
  // The holder sleeps 50 ms after signalling; the lower limit of 30 ms allows for this thread
  // waking late and starting its clock after part of that sleep.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  holder.join();
  CloseHandle(held);
}

}  // namespace
