// Retried device calls: tries, pauses on the platform clock and the stop
// check before each try; the erase wrappers' progress.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <win/sync.h>

#include "fake_main_dlg.h"
#include "flows/FlashInfo.h"
#include "flows/FlowStatus.h"
#include "flows/Retry.h"

namespace {

using flowtest::FakeMainDlg;
using flowtest::ScopedMainDlg;

// Counts the calls Retry makes to a scripted operation and times them under each policy, then runs
// the flash wrappers on a flow that has no device. A fake dialog, installed for the scope of a
// test, holds the stop flag that Retry consults and collects the progress messages that the erase
// wrappers post. Elapsed time is read with GetTickCount while the platform clock is scaled, so
// pauses are measured on that clock.
struct RetryCase {
  const char* name;
  RetryPolicy policy;
  int failures;   // calls that fail before one succeeds
  int stopAfter;  // calls after which the stop flag is set (-1: never)
  BOOL result;
  int calls;
  DWORD pausedMs;
};

TEST(RetriedCalls, TriesPausesAndStopChecksByPolicy) {
  const RetryCase cases[] = {
      {"data: 7 failures then success", kRetryData, 7, -1, 1, 8, 0},
      {"data: 8 failures", kRetryData, 8, -1, 0, 8, 0},
      {"data: stop after the 2nd failure", kRetryData, 8, 2, 0, 2, 0},
      {"data: first try", kRetryData, 0, -1, 1, 1, 0},
      {"once: one failure", kRetryOnce, 1, -1, 0, 1, 0},
      {"once: stop is not looked at", kRetryOnce, 0, 0, 1, 1, 0},
      {"erase: 3 failures", kRetryErase, 3, -1, 0, 3, 384},
      {"erase: first try", kRetryErase, 0, -1, 1, 1, 0},
      {"erase: stop before the first try", kRetryErase, 3, 0, 0, 0, 0},
      {"erase: 2 failures then success", kRetryErase, 2, -1, 1, 3, 256},
  };
  // Slow enough that a missing or extra pause (128 ms) stands out from scheduling
  // noise, also on a loaded machine under the sanitizers.
  platform::ScopedClockScale fast(2);
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  for (const RetryCase& c : cases) {
    dlg.SetStopFlag(c.stopAfter == 0 ? 1 : 0);
    int calls = 0;
    const DWORD t0 = GetTickCount();
    const BOOL r = Retry(c.policy, [&]() -> BOOL {
      ++calls;
      if (calls == c.stopAfter) dlg.SetStopFlag(1);
      return calls > c.failures ? 1 : 0;
    });
    const DWORD paused = GetTickCount() - t0;
    EXPECT_EQ(c.result, r) << c.name;
    EXPECT_EQ(c.calls, calls) << c.name;
    EXPECT_GE(paused, c.pausedMs) << c.name;
    EXPECT_LT(paused, c.pausedMs + 120) << c.name;
  }
}

// A nonzero result other than 1 is a failure: all eight tries are used up, and the value 2 itself
// is returned instead of being turned into 0. Callers must therefore compare with 1.
TEST(RetriedCalls, OnlyExactlyOneCountsAsSuccess) {
  int calls = 0;
  EXPECT_EQ(2, Retry(kRetryData, [&]() -> BOOL {
              ++calls;
              return 2;
            }));
  EXPECT_EQ(8, calls);
}

TEST(RetriedCalls, EraseWrappersWithoutADeviceFailAfterThreeTriesAndStillPostProgress) {
  platform::ScopedClockScale fast(100);
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  CSPIFlashInfo_USB flow;
  const struct {
    const char* name;
    bool stop;
    DWORD minMs;
  } cases[] = {{"failing", false, 384}, {"stopped", true, 0}};
  // The dialog keeps its messages across rows, so the expected count runs on from 1 to 4 and is
  // not restarted.
  size_t posts = 0;
  for (const auto& c : cases) {
    dlg.SetStopFlag(c.stop ? 1 : 0);
    for (int which = 0; which < 2; ++which) {
      // Seeding another status proves that the wrapper writes 30 itself, even when the stop flag
      // keeps it from trying at all.
      g_nLastStatus = 41709;
      const DWORD t0 = GetTickCount();
      EXPECT_EQ(0, which ? flow.MP_EEP16Erase(0x100, 64) : flow.MP_EEP8Erase(256)) << c.name;
      EXPECT_GE(GetTickCount() - t0, c.minMs) << c.name;
      EXPECT_EQ(30, g_nLastStatus.load()) << c.name;
      // This has to be a fatal check, because calling back() on an empty message list below would
      // be undefined.
      ASSERT_TRUE(dlg.WaitForPosts(++posts));
      EXPECT_EQ(static_cast<UINT>(WM_MP_PROGRESS), dlg.PostedMessages().back().message);
      EXPECT_EQ(30u, dlg.PostedMessages().back().wParam);
    }
  }
}

TEST(RetriedCalls, WithoutADeviceEveryWrapperFails) {
  CSPIFlashInfo_USB flow;
  BYTE b[4] = {};
  EXPECT_EQ(0, flow.MP_SPIWriteOnce(0, 4, b));
  EXPECT_EQ(0, flow.MP_SPIWrite(0, 4, b));
  EXPECT_EQ(0, flow.MP_SPIRead(0, 4, b));
  EXPECT_EQ(0, flow.MP_EEP16Write(0, 4, b));
  EXPECT_EQ(0, flow.MP_EEP16Read(0, 4, b));
  EXPECT_EQ(0, flow.MP_EEP8Write(0, 4, b));
  EXPECT_EQ(0, flow.MP_EEP8Read(0, 4, b));
  EXPECT_EQ(0, flow.MP_NorWrite(0, 4, b));
  EXPECT_EQ(0, flow.ReadMem(0xFE21, 2, b));
  EXPECT_EQ(0, flow.WriteMem(0xFFC6, 1, b));
  EXPECT_EQ(0, flow.OTPRead(0, 4, b));
  EXPECT_EQ(0, flow.ChangeDataControlSize(64));
  EXPECT_EQ(0, flow.ResetToUpdateFW(0));
  EXPECT_EQ(0, flow.ResetToRom());
  EXPECT_EQ(0, flow.ResetToRomV2());
  // Both outputs start at 7 so that the zeros must have been written by the calls. IsCacheMode
  // differs from the rest by returning 1 without a device, so its return value does not tell a
  // caller that none is open.
  int kind = 7, cache = 7;
  EXPECT_EQ(0, flow.GetCodeKind(kind));
  EXPECT_EQ(0, kind);
  EXPECT_EQ(1, flow.IsCacheMode(cache));
  EXPECT_EQ(0, cache);
}

}  // namespace
