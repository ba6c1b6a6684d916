// The benchmark's watch on one thread's queue: every message posted or sent
// to it is timed from its post to its take, on that thread, and no other.
#include <gtest/gtest.h>
#include <platform/message_watch.h>
#include <win/messages.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "messages_pump.h"

namespace {

using msgtest::PumpThread;
using std::chrono::milliseconds;

struct Taken {
  UINT message;
  std::int64_t waitedNs;
  DWORD tid;
};

struct Record {
  std::mutex m;
  std::vector<Taken> taken;
  static void Hook(void* context, const MSG& msg, std::int64_t postedNs, std::int64_t takenNs) {
    auto* self = static_cast<Record*>(context);
    std::lock_guard lock(self->m);
    self->taken.push_back({msg.message, takenNs - postedNs, GetCurrentThreadId()});
  }
  std::vector<Taken> Get() {
    std::lock_guard lock(m);
    return taken;
  }
};

TEST(MessageWatch, PostsAndSendsToTheWatchedThreadAreTimedToTheirTakeAndNothingElse) {
  // The first message's handler keeps the thread busy: the next one waits.
  PumpThread ui([](HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_USER + 1) std::this_thread::sleep_for(milliseconds(60));
    return LRESULT{0};
  });
  PumpThread other;
  PostMessageW(ui.Hwnd(), WM_USER + 9, 0, 0);  // before the watch: not timed
  ASSERT_TRUE(ui.WaitForCount(1));
  Record record;
  platform::messages::Watch(ui.Tid(), &Record::Hook, &record);
  ASSERT_TRUE(PostMessageW(ui.Hwnd(), WM_USER + 1, 0, 0));
  ASSERT_TRUE(ui.WaitForCount(2));  // its handler has begun
  ASSERT_TRUE(PostMessageW(ui.Hwnd(), WM_USER + 2, 0, 0));
  ASSERT_TRUE(PostMessageW(other.Hwnd(), WM_USER + 4, 0, 0));
  SendMessageW(ui.Hwnd(), WM_USER + 3, 0, 0);
  ASSERT_TRUE(other.WaitForCount(1));
  ASSERT_TRUE(ui.WaitForCount(4));
  platform::messages::Watch(0, nullptr, nullptr);
  PostMessageW(ui.Hwnd(), WM_USER + 5, 0, 0);
  ASSERT_TRUE(ui.WaitForCount(5));

  const auto taken = record.Get();
  ASSERT_EQ(taken.size(), 3u);
  // Sent messages are answered before posted ones, as soon as the thread looks.
  EXPECT_EQ(taken[0].message, WM_USER + 1u);
  EXPECT_LT(taken[0].waitedNs, 50'000'000);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_GE(taken[i].waitedNs, 50'000'000) << "waited for the busy handler: " << taken[i].message;
    EXPECT_EQ(taken[i].tid, ui.Tid());
  }
  EXPECT_EQ(taken[1].message + taken[2].message, 2 * WM_USER + 5u);
}

}  // namespace
