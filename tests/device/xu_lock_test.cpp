// The command lock, the status names and the status mapping.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/sync.h>

#include <thread>

#include <sim/bench.h>

#include "device/SyncOperate.h"
#include "support/child_process.h"
#include "xu_bench.h"

using tvtest::XuBench;

namespace {

TEST(XuStatusNames, EveryCodeAndTheUndefinedText) {
  struct Case {
    BYTE status;
    const wchar_t* name;
  } cases[] = {
      {0, L"VCMD_STS_CMD"},          {1, L"VCMD_STS_DATA_IN"},        {2, L"VCMD_STS_DATA_OUT"},
      {3, L"VCMD_STS_ERR_DIR"},      {4, L"VCMD_STS_NOT_FINISH"},     {5, L"VCMD_STS_ERR_LEN"},
      {6, L"VCMD_STS_UNKNOWN_SCMD"}, {7, L"VCMD_STS_ERR_OUTRANGE"},   {8, L"VCMD_STS_UNKNOWN_CMD"},
      {9, L"VCMD_STS_HW_ERR"},       {0xFE, L"VCMD_STS_RET_NO_ERR"},  {0x0A, L"Undefined ExtUnit error code\n"},
      {0xFF, L"Undefined ExtUnit error code\n"},
  };
  for (auto& c : cases) EXPECT_STREQ(VcmdStatusName(c.status), c.name) << int(c.status);
}

// HRESULT_FROM_WIN32(0) is S_OK, so a failed call that left no last error would look like success;
// E_FAIL takes its place. Other codes go into the low word: 21 is 0x15, 1167 is 0x48F.
TEST(XuStatusNames, AFailedCallNeverMapsToDone) {
  struct Case {
    DWORD error;
    HRESULT hr;
  } cases[] = {{0, E_FAIL}, {21, static_cast<HRESULT>(0x80070015)}, {1167, static_cast<HRESULT>(0x8007048F)}};
  for (auto& c : cases) {
    SetLastError(c.error);
    EXPECT_EQ(HrFromLastErrorOrFail(), c.hr) << c.error;
  }
  // A value that is already a failing HRESULT passes through the macro unchanged.
  EXPECT_EQ(HRESULT_FROM_WIN32(0x80004005), static_cast<HRESULT>(0x80004005));
}

TEST(XuLock, OutcomesOfTheWait) {
  tvtest::FreshBench bench;
  platform::ScopedClockScale fast(1000);
  HANDLE mine = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
  HANDLE abandoned = CreateMutexW(nullptr, FALSE, L"XuLockTest_Abandoned");
  // A thread that ends while it owns a mutex abandons it; the join makes sure this has happened
  // before the wait under test.
  std::thread([&] { WaitForSingleObject(abandoned, 0); }).join();
  struct Case {
    const char* what;
    HANDLE h;
    int outcome;
    const char* line;
  } cases[] = {
      {"acquired", mine, 0, ""},
      {"abandoned", abandoned, 1, "Op : WAIT_ABANDONED\n"},
      {"no handle", nullptr, 1, "Op WAIT_FAILED\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    win::console::Capture out;
    int outcome = -1;
    { CSyncOperate lock(c.h, &outcome, "Op"); }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(out.Text(), c.line);
  }
  // Both owned ones were released at scope end.
  std::thread([&] {
    // Checked from another thread, because the owner could take its own mutex again and a missing
    // release would go unnoticed. WAIT_ABANDONED also grants ownership, so that case needs a
    // release too.
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(abandoned, 0), WAIT_OBJECT_0);
  }).join();
  CloseHandle(mine);
  CloseHandle(abandoned);
}

// The abandoned wait costs one operation, which returns 1 and sends nothing; the lock is then
// given back and the next read succeeds. SUCCEEDED(1) is true, so callers have to compare the
// result with 0.
TEST(XuLock, AnAbandonedLockFailsOneOperationAndIsReleased) {
  XuBench bench;
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  HANDLE m = nullptr;
  std::thread([&] {
    m = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
    WaitForSingleObject(m, 0);
  }).join();
  // A named mutex exists only while some handle to it is open, so the abandoned state expected
  // below needs another handle that was opened earlier.
  CloseHandle(m);
  BYTE buf[2];
  win::console::Capture out;
  EXPECT_EQ(xu.ReadMem(0xFE21, 2, buf, nullptr, nullptr), 1);
  EXPECT_EQ(out.Text(), "CExtUnitBase::ReadMem : WAIT_ABANDONED\n");
  EXPECT_TRUE(XuBench::Wire().empty());
  EXPECT_EQ(xu.ReadMem(0xFE21, 2, buf, nullptr, nullptr), 0);
  EXPECT_EQ(buf[0], tv::kDefaultChipId.reg1);
}

// Skipped in a normal run; the next test starts it in a second process. The wait has a limit, so a
// parent that dies does not leave the lock held for good.
TEST(XuLockChild, HoldsTheCommandLockUntilTold) {
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process";
  HANDLE m = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"XuLockTest_Held");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"XuLockTest_Done");
  SetEvent(held);
  EXPECT_EQ(WaitForSingleObject(done, 120000), WAIT_OBJECT_0);
  ReleaseMutex(m);
  for (HANDLE h : {m, held, done}) CloseHandle(h);
}

TEST(XuLock, AnotherProcessHoldingTheLockPastTenSecondsStopsTheOperation) {
  XuBench bench;
  const auto folder = sim::Bench::Current().Folder();
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, L"XuLockTest_Held");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"XuLockTest_Done");
  int rc = -1;
  // RunChildTest gets its own thread because this one must go on while the child holds the lock.
  // rc may be read only after the join.
  std::thread child([&] { rc = tvtest::RunChildTest("XuLockChild.HoldsTheCommandLockUntilTold", folder); });
  ASSERT_EQ(WaitForSingleObject(held, 60000), WAIT_OBJECT_0);
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  {
    platform::ScopedClockScale fast(1000);
    const auto start = platform::Clock::NowMs();
    const auto real = std::chrono::steady_clock::now();
    BYTE buf[2];
    win::console::Capture out;
    EXPECT_EQ(xu.ReadMem(0xFE21, 2, buf, nullptr, nullptr), 1);
    EXPECT_EQ(out.Text(), "CExtUnitBase::ReadMem wait time out\n");
    // The scaled clock must show the full 10 s, while the steady clock shows that little real time
    // passed.
    EXPECT_GE(platform::Clock::NowMs() - start, 10000u);
    EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(5));
    EXPECT_TRUE(XuBench::Wire().empty());
  }
  SetEvent(done);
  child.join();
  EXPECT_EQ(rc, 0);
  CloseHandle(held);
  CloseHandle(done);
}

TEST(XuLock, ASplitTransferKeepsOtherUsersOutBetweenItsPieces) {
  XuBench bench;
  CExtUnit big(bench.Context(), sim::kAudioExtensionUnitId);
  CExtUnit small(bench.Context(), sim::kAudioExtensionUnitId);
  WORD size = 64;
  ASSERT_TRUE(big.ChangeDataControlSize(&size));
  XuBench::ClearWire();
  std::vector<BYTE> buf(0x18000);
  std::thread other([&] {
    BYTE two[2];
    for (int i = 0; i < 20; ++i) EXPECT_EQ(small.ReadMem(0xFE21, 2, two, nullptr, nullptr), 0);
  });
  ASSERT_EQ(big.SPI_SF_Read(0, 0x18000, buf.data(), 0, nullptr, nullptr), 0);
  other.join();
  const auto wire = XuBench::Wire();
  size_t first = wire.size(), last = 0;
  for (size_t i = 0; i < wire.size(); ++i)
    if (wire[i].find(":02c2") != std::string::npos) {
      first = std::min(first, i);
      last = i;
    }
  ASSERT_LT(first, wire.size());
  // The last flash command is followed by 0x8000 / 64 = 512 data requests, so the transfer ends at
  // last + 512. A register command, 00c2, may stand before or after this range; one inside it
  // would mean that the lock was let go between two pieces.
  const size_t lastData = last + 0x8000 / 64;
  for (size_t i = first; i <= lastData; ++i) EXPECT_EQ(wire[i].find(":00c2"), std::string::npos) << i;
}

}  // namespace
