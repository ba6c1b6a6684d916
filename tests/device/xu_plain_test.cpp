// The plain extension-unit functions on the wire.
#include <gtest/gtest.h>

#include <win/sync.h>

#include <thread>

#include "device/ExtUnitPlain.h"
#include "xu_bench.h"

using tvtest::XuBench;
using Strings = std::vector<std::string>;

namespace {

constexpr BYTE kUnit = sim::kAudioExtensionUnitId;

// Unlike CExtUnit, these functions size each data request to what is left: 20 bytes go as 8, 8 and
// 4, and a 1-byte write sends 1 byte without padding. The reset argument 5 appears nowhere in the
// command block.
TEST(XuPlain, RequestsAsTheyGoOut) {
  struct Case {
    const char* what;
    std::function<BOOL(ZvProxyToken)> call;
    BOOL result;
    Strings wire;
  } cases[] = {
      {"read 2 bytes at 0xFE21",
       [](ZvProxyToken t) {
         BYTE b[2];
         // The register value is checked as well, so the case yields TRUE only if the data arrived
         // in the buffer.
         return ExtUnit_ReadMem(t.dwTokenA, t.dwTokenB, kUnit, 0, 0xFE21, 2, b) && b[0] == tv::kDefaultChipId.reg1;
       },
       TRUE,
       {"2101000a00060800:00c221fe02000000", "a181000b00060200:"}},
      {"read 20 bytes",
       [](ZvProxyToken t) {
         BYTE b[20];
         return ExtUnit_ReadMem(t.dwTokenA, t.dwTokenB, kUnit, 0, 0x100, 20, b);
       },
       TRUE,
       {"2101000a00060800:00c2000114000000", "a181000b00060800:", "a181000b00060800:", "a181000b00060400:"}},
      {"write 1 byte",
       [](ZvProxyToken t) {
         const BYTE b[1] = {1};
         return ExtUnit_WriteMem(t.dwTokenA, t.dwTokenB, kUnit, 0, 0xFF92, 1, b);
       },
       TRUE,
       {"2101000a00060800:008292ff01000000", "2101000b00060100:01"}},
      {"reset kind 9 ignores its argument",
       [](ZvProxyToken t) { return ExtUnit_Reset(t.dwTokenA, t.dwTokenB, kUnit, 0, 5, 9); },
       TRUE,
       {"2101000a00060800:0009000000000000"}},
      {"reset of another kind sends nothing",
       [](ZvProxyToken t) { return ExtUnit_Reset(t.dwTokenA, t.dwTokenB, kUnit, 0, 5, 6); },
       FALSE,
       {}},
      {"status page 0",
       [](ZvProxyToken t) {
         BYTE b[8];
         return ExtUnit_GetDevStatus(t.dwTokenA, t.dwTokenB, kUnit, 0, 0, 8, b);
       },
       TRUE,
       {"2101000a00060800:00cd000008000000", "a181000b00060800:"}},
      {"qualify",
       [](ZvProxyToken t) { return ExtUnit_DevQualify(t.dwTokenA, t.dwTokenB, kUnit, 0); },
       TRUE,
       {"2101000a00060800:00d0000008000000", "a181000b00060800:"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    XuBench bench;
    // Has the model made now and the log emptied, so that the wire compared below holds only the
    // call under test.
    bench.Chip();
    SetLastError(6);
    EXPECT_EQ(c.call(bench.Context()->hZvProxyDev), c.result);
    if (c.result) {
      EXPECT_EQ(GetLastError(), 0u) << "a success leaves no stale error";
    }
    EXPECT_EQ(XuBench::Wire(), c.wire);
  }
}

// The read succeeds and only the comparison fails, so there is nothing to recover and the wire
// ends after the data request. The changed bit is in the last byte, so all eight have to count.
TEST(XuPlain, QualifyOfAnotherIdentitySendsNoClear) {
  XuBench bench;
  std::array<std::uint8_t, 8> other{};
  std::copy(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity), other.begin());
  other[7] ^= 0x80;
  sim::ChipFaults::SetIdentity("a", other);
  const ZvProxyToken t = bench.Context()->hZvProxyDev;
  EXPECT_FALSE(ExtUnit_DevQualify(t.dwTokenA, t.dwTokenB, kUnit, 0));
  EXPECT_EQ(XuBench::Wire(), (Strings{"2101000a00060800:00d0000008000000", "a181000b00060800:"}));
}

// The status read and the clear come after the failed request and both succeed, so the first error
// has to survive them to reach the caller. Error 1167 gets the same recovery here, whereas
// CExtUnit sends nothing more after it.
TEST(XuPlain, AFailedDataPhaseRecoversAndKeepsItsError) {
  using F = sim::ChipFault;
  for (DWORD error : {21u, 31u, 1167u}) {
    SCOPED_TRACE(error);
    XuBench bench;
    sim::ChipFaults::Add("a", F{F::Request::kDataIn, {}, {}, 0, 1, F::Effect::kWindowsError, error, {}});
    const ZvProxyToken t = bench.Context()->hZvProxyDev;
    BYTE b[2];
    EXPECT_FALSE(ExtUnit_ReadMem(t.dwTokenA, t.dwTokenB, kUnit, 0, 0xFE21, 2, b));
    EXPECT_EQ(GetLastError(), error);
    EXPECT_EQ(XuBench::Wire(), (Strings{"2101000a00060800:00c221fe02000000", "a181000b00060200:",
                                        "a181000a00060800:", "2101000a00060800:ff00000000000000"}));
  }
}

TEST(XuPlain, ALockHeldElsewhereSendsNothing) {
  XuBench bench;
  platform::ScopedClockScale fast(1000);
  // The plain functions wait on this global handle, so the test supplies it. It goes back to null
  // at the end, because a closed handle left here would reach later calls.
  g_hExtUnitFlatLock = CreateMutexW(nullptr, FALSE, L"ICOperateSync_2014_3_28");
  HANDLE m = nullptr;
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    m = CreateMutexW(nullptr, FALSE, L"ICOperateSync_2014_3_28");
    WaitForSingleObject(m, 0);
    SetEvent(held);
    WaitForSingleObject(go, 60000);
    ReleaseMutex(m);
  });
  WaitForSingleObject(held, 60000);
  const ZvProxyToken t = bench.Context()->hZvProxyDev;
  // Kind 9 is one that the function accepts, so the FALSE comes from the lock and not from the
  // kind, and the last error tells the caller so.
  EXPECT_FALSE(ExtUnit_Reset(t.dwTokenA, t.dwTokenB, kUnit, 0, 0, 9));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_TRUE(XuBench::Wire().empty());
  SetEvent(go);
  holder.join();
  // The holder thread writes m, so it may be read here only because the join came first.
  for (HANDLE h : {m, go, held, g_hExtUnitFlatLock}) CloseHandle(h);
  g_hExtUnitFlatLock = nullptr;
}

}  // namespace
