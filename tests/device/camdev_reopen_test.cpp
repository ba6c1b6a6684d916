// Reset-and-reopen against the bench's chip: the device leaves, comes back at
// the same place under a new instance, and the caller's context follows it.
// Every scenario runs on the fast platform clock.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/sync.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/CamDev.h"
#include "discovery_bench.h"

#include <sim/chip_reset.h>
#include <sim/scheduler.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// The device list names the USB device node of a composite device, so that
// is what the flat API opens.
// Long enough that a wait cut short by the removal notice, or skipped, shows.
constexpr DWORD kWaitMs = 8000;
// Upper limits are inclusive, so 7999 ms passes only if the 8000 ms wait ended early.
constexpr ULONGLONG kShort = kWaitMs - 1;
constexpr LONG kBudgetMs = 15000;

// Moves on by one character after each hit, so overlapping matches count too.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// "40 22" style: type and request of every vendor request on the wire.
std::vector<std::string> VendorRequests() {
  std::vector<std::string> out;
  char b[8];
  for (const auto& e : tvtest::ProxyBench::Events()) {
    // Keeps vendor requests to the device and drops all other driver traffic, so tests can count
    // resets without knowing what else was sent.
    if (e.ioctl != IOCTL_ZELUPX_SUBMIT_URB || e.urbFunction != URB_FUNCTION_VENDOR_DEVICE) continue;
    std::snprintf(b, sizeof b, "%02X %02X", e.setup.bmRequestType, e.setup.bRequest);
    out.push_back(b);
  }
  return out;
}

// The table fills this by position, so the order of the fields matters: a new one belongs at the
// end, or every row has to change.
struct Scenario {
  const char* name;
  std::function<void(sim::Topology&)> topology;
  sim::ResetKnobs knobs;
  DWORD mode = 0, cmd = 9;
  BOOL forceXu = FALSE;
  // Controls both halves of the notice: whether the leaving device sets the event, and whether the
  // reopen is given that event to wait on.
  bool withEvent = true;
  DWORD result = 0;
  // The text is searched as a substring. A count of 0 means the line must be absent, and other
  // counts are exact.
  std::vector<std::pair<std::string, int>> lines;  // line, times (-1: at least once)
  // A maxMs of 0 switches the upper check off; a minMs of 0 passes for any duration.
  ULONGLONG minMs = 0, maxMs = 0;                   // platform time the reopen took
};

void OneDevice(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  t.AddDevice(MakerDevice("a", "hub1", 1));
}
// "b" is added before "a", so the search after the reset meets the wrong device first and has to
// close it and go on.
void TwoDevicesOtherFirst(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  t.AddDevice(MakerDevice("b", "hub1", 3));
  t.AddDevice(MakerDevice("a", "hub1", 1));
}
void SlowChip(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  auto d = MakerDevice("a", "hub1", 1);
  d.chip = "VQ5";
  t.AddDevice(d);
}

class Reopen : public ::testing::TestWithParam<Scenario> {};

// Opens the device, arms the reset behaviour, reopens through the same context, then checks
// result, log, elapsed time and what the context now points to. The node and token are copied
// beforehand because the reopen changes the context in place.
TEST_P(Reopen, Scenario) {
  const Scenario& s = GetParam();
  DiscoveryBench bench(s.topology);
  // Slower than the bench's default, so the requests' own cost in slow
  // (sanitizer) builds stays small against the waits the table measures.
  platform::ScopedClockScale clock(25);
  const DEVINST node = DiscoveryBench::Node("a", false);
  CCamDev* obj = nullptr;
  ASSERT_EQ(ZvCam_OpenDeviceObject(node, &obj), 0u);
  // The context belongs to the object, so ctx is valid only until owner is reset near the end.
  std::unique_ptr<CCamDev> owner(obj);
  ZvCamDeviceContext* ctx = obj->GetContext();
  const ZvProxyToken oldToken = ctx->hZvProxyDev;

  sim::ResetKnobs knobs = s.knobs;
  const HANDLE ev = obj->ReconnectEvent() ? obj->ReconnectEvent()->Handle() : nullptr;
  // Captures the handle by value. The event belongs to the object, which therefore has to stay
  // alive through the reopen.
  if (s.withEvent && ev) knobs.onLeave = [ev] { SetEvent(ev); };
  sim::ChipResets::Set("a", knobs);

  // Capturing starts after the open, so its output cannot add to the line counts.
  win::console::Capture out;
  const ULONGLONG t0 = GetTickCount64();
  const DWORD r = CCamDev::ReopenZvCam(ctx, s.mode, s.cmd, 0, 0, 0, FALSE, s.forceXu, kBudgetMs,
                                       s.withEvent ? ev : nullptr, kWaitMs);
  const ULONGLONG took = GetTickCount64() - t0;
  EXPECT_EQ(r, s.result) << out.Text();
  for (const auto& [line, times] : s.lines) {
    if (times < 0)
      EXPECT_GE(Count(out.Text(), line), 1) << line << out.Text();
    else
      EXPECT_EQ(Count(out.Text(), line), times) << line;
  }
  EXPECT_GE(took, s.minMs);
  if (s.maxMs) {
    EXPECT_LE(took, s.maxMs);
  }
  // A fast reset keeps the device on the bus; any other comes back as a new instance.
  const bool fast = s.cmd == 7 && (s.mode == 2 || s.mode == 5);
  if (r == 0) {
    EXPECT_EQ(ctx->devInst != node, !fast);
    EXPECT_EQ(ctx->devInst, DiscoveryBench::Node("a", false));
    // The token has to change even after a fast reset, since the device is opened anew although
    // its node stays the same.
    EXPECT_NE(ctx->hZvProxyDev.dwTokenA, oldToken.dwTokenA);
  }
  // The object must go first, as its open context would still count as an attachment below.
  owner.reset();
  sim::ChipResets::Clear();
  // The bench's destructor clears setup and chip faults, but neither the reset knobs nor this
  // hook, so both are removed by hand before the next scenario.
  sim::UsbBus::Get().SetFaultHook("a", nullptr);
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
}

const char* const kSame = "Is same dev location\n";
const char* const kOk = "Device reset ok\n";
const char* const kTimeout = "Re-open device timeout, return ERROR_TIMEOUT, Old device closed \n\n";

// Builds a knob set inside an expression, so a table row can change one field and leave the others
// at their defaults.
sim::ResetKnobs Knobs(std::function<void(sim::ResetKnobs&)> f) {
  sim::ResetKnobs k;
  f(k);
  return k;
}

// Time limits are sums of known waits. Three not-ready answers cost 3 x 300 = 900 ms on top of the
// 1000 ms lower limit of a normal reset, hence 900 + 1000. An old PDO name kept for 3000 ms gives
// 4000 the same way, with one whole wait of 8000 allowed above it. Rows that end in ERROR_TIMEOUT
// must use the full 15000 ms budget and may overrun it by at most 3000.
INSTANTIATE_TEST_SUITE_P(
    Table, Reopen,
    ::testing::Values(
        // The removal notice ends the wait: far less than the 5 s wait time.
        Scenario{"Normal", OneDevice, {}, 0, 9, FALSE, true, 0,
                 {{kSame, 1}, {"Old device \\Device\\USBPDO-", 1}, {"disconnected, new device", 1}, {kOk, 1},
                  {"Old device safe to be closed \n\n", 1}, {"New hZvProxyDev=", 1}},
                 1000, kShort},
        Scenario{"NoEventWaitsTheWholeWaitTime", OneDevice, {}, 0, 9, FALSE, false, 0, {{kOk, 1}}, kWaitMs, 2 * kWaitMs},
        Scenario{"NotReadyThreeTimes", OneDevice, Knobs([](auto& k) { k.resetNotReady = 3; }), 0, 9, FALSE, true, 0,
                 {{kOk, 1}}, 900 + 1000, kShort},
        Scenario{"NotReadyForeverSpendsTheBudget", OneDevice, Knobs([](auto& k) { k.resetNotReady = 1000; }), 0, 9,
                 FALSE, true, ERROR_TIMEOUT, {{kSame, 0}}, 15000, 18000},
        Scenario{"ResetRefused", OneDevice, Knobs([](auto& k) { k.resetError = ERROR_GEN_FAILURE; }), 0, 9, FALSE, true,
                 ERROR_GEN_FAILURE, {{"Reset device failed 31\n", 1}}, 0, 2000},
        Scenario{"FastResetMode5", OneDevice, {}, 5, 7, FALSE, true, 0,
                 {{"Fast reset mode, not checking old device disconnect\n", 1}, {kOk, 1}}, 0, kShort},
        Scenario{"FastResetMode2", OneDevice, {}, 2, 7, FALSE, true, 0,
                 {{"Fast reset mode, not checking old device disconnect\n", 1}}, 0, kShort},
        Scenario{"OldPdoNameForAWhile", OneDevice, Knobs([](auto& k) { k.oldPdoMs = 3000; }), 0, 9, FALSE, true, 0,
                 {{"Pdo device name still match, old device not completely disconnected\n", -1}, {kOk, 1}}, 4000, 4000 + kWaitMs},
        Scenario{"OtherDeviceListedFirst", TwoDevicesOtherFirst, {}, 0, 9, FALSE, true, 0,
                 {{"Close device that is not match\n", -1}, {kSame, 1}, {kOk, 1}}, 1000, kShort},
        Scenario{"ComesBackAtAnotherPort", OneDevice, Knobs([](auto& k) { k.backAtPort = 2; }), 0, 9, FALSE, true,
                 ERROR_TIMEOUT, {{"Close device that is not match\n", -1}, {kSame, 0}, {kTimeout, 1}}, 15000, 18000},
        Scenario{"NeverBack", OneDevice, Knobs([](auto& k) { k.neverBack = true; }), 0, 9, FALSE, true, ERROR_TIMEOUT,
                 {{"ZvCam_OpenDevice return 259\n", -1}, {kTimeout, 1}}, 15000, 18000},
        // Every pass opens and rejects the other device; the budget still ends it.
        Scenario{"NeverBackOtherDevicePresent", TwoDevicesOtherFirst, Knobs([](auto& k) { k.neverBack = true; }), 0, 9,
                 FALSE, true, ERROR_TIMEOUT, {{"Close device that is not match\n", -1}, {kTimeout, 1}}, 15000, 18000},
        Scenario{"NotConnectedThreeTimes", OneDevice, Knobs([](auto& k) { k.notConnected = 3; }), 0, 9, FALSE, true, 0,
                 {{"Waiting for device ", 3}, {kOk, 1}}, 1000, kShort},
        Scenario{"NotConnectedForever", OneDevice, Knobs([](auto& k) { k.notConnected = 100000; }), 0, 9, FALSE, true,
                 ERROR_TIMEOUT, {{"Waiting for device ", -1}, {kOk, 0}}, 15000, 18000},
        Scenario{"SlowChipWaitsTwoSecondsMore", SlowChip, {}, 0, 9, FALSE, true, 0, {{kOk, 1}}, 2000, kShort}),
    [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

// For cases that look at the wire or at the context after a failure, which the table does not
// cover. Nothing is opened until a test calls Open, so a test can also run without a device
// object.
class ReopenFixture : public ::testing::Test {
 protected:
  ReopenFixture() : bench_(OneDevice) {}
  // Returns void because ASSERT needs it; a failure leaves only this helper, not the calling test.
  // The event list is cleared last, so what a test reads afterwards comes from its own reopen.
  void Open() {
    CCamDev* obj = nullptr;
    ASSERT_EQ(ZvCam_OpenDeviceObject(DiscoveryBench::Node("a", false), &obj), 0u);
    obj_.reset(obj);
    sim::ProxyDriver::Get().ClearEvents();
  }
  ~ReopenFixture() override {
    // Destroys the object while the bench is still up, before the reset knobs are dropped.
    obj_.reset();
    sim::ChipResets::Clear();
  }
  DiscoveryBench bench_;
  std::unique_ptr<CCamDev> obj_;
  win::console::Capture out_;
};

TEST_F(ReopenFixture, NotReadyIsRetriedEvery300MsAndThenTheResetGoesThrough) {
  Open();
  sim::ResetKnobs k;
  k.resetNotReady = 3;
  sim::ChipResets::Set("a", k);
  ASSERT_EQ(CCamDev::ReopenZvCam(obj_->GetContext(), 0, 9, 0, 0, 0, FALSE, FALSE, kBudgetMs, nullptr, 0), 0u);
  int resets = 0;
  for (const auto& r : VendorRequests()) resets += r == "40 22";
  // Three refused attempts and the one that is accepted each put a 40 22 on the wire.
  EXPECT_EQ(resets, 4);
}

TEST_F(ReopenFixture, ABudgetSpentInTheResetPhaseLeavesTheOldContextOpen) {
  Open();
  sim::ResetKnobs k;
  // At 300 ms a retry, 1000 refusals would take 300 s, so the 1000 ms budget is what ends the
  // loop.
  k.resetNotReady = 1000;
  sim::ChipResets::Set("a", k);
  ZvCamDeviceContext* ctx = obj_->GetContext();
  EXPECT_EQ(CCamDev::ReopenZvCam(ctx, 0, 9, 0, 0, 0, FALSE, FALSE, 1000, nullptr, 0), static_cast<DWORD>(ERROR_TIMEOUT));
  // A token counts as open when either half is non-zero. The reset was not accepted, so the caller
  // can go on using the old context.
  EXPECT_TRUE(ctx->hZvProxyDev.dwTokenA || ctx->hZvProxyDev.dwTokenB);
  EXPECT_TRUE(ctx->hInterface);
}

// Here the reset is accepted and the old device is closed before the search for the new one. A
// timeout from then on leaves nothing to fall back on: tokens, node and info are all empty, in
// contrast to a timeout in the reset phase.
TEST_F(ReopenFixture, AFindPhaseFailureLeavesTheOldContextClosed) {
  Open();
  sim::ResetKnobs k;
  k.neverBack = true;
  sim::ChipResets::Set("a", k);
  ZvCamDeviceContext* ctx = obj_->GetContext();
  EXPECT_EQ(CCamDev::ReopenZvCam(ctx, 0, 9, 0, 0, 0, FALSE, FALSE, 2000, nullptr, 0), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_FALSE(ctx->hZvProxyDev.dwTokenA || ctx->hZvProxyDev.dwTokenB);
  EXPECT_EQ(ctx->devInst, 0u);
  EXPECT_EQ(ctx->pInfo, nullptr);
}

TEST_F(ReopenFixture, AReadinessFailureLeavesTheOldContextWithoutTokensOrHandle) {
  Open();
  sim::ResetKnobs k;
  // The device does come back but keeps reporting that it is not connected, so the budget runs out
  // in the readiness wait and not in the search.
  k.notConnected = 100000;
  sim::ChipResets::Set("a", k);
  ZvCamDeviceContext* ctx = obj_->GetContext();
  EXPECT_EQ(CCamDev::ReopenZvCam(ctx, 0, 9, 0, 0, 0, FALSE, FALSE, 3000, nullptr, 0), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_FALSE(ctx->hZvProxyDev.dwTokenA || ctx->hZvProxyDev.dwTokenB);
  EXPECT_FALSE(ctx->hInterface);
  // The object still exists at this point, so the failed reopen itself must have detached both the
  // old device and the one it was waiting for.
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
}

TEST_F(ReopenFixture, Command10SendsTheRomResetWithoutChipCheckOrProbe) {
  Open();
  ASSERT_EQ(CCamDev::ReopenZvCam(obj_->GetContext(), 0, 10, 0, 0, 0, FALSE, FALSE, kBudgetMs, nullptr, 0), 0u);
  const auto events = tvtest::ProxyBench::Events();
  ASSERT_FALSE(events.empty());
  // Open cleared the list, so the first event is the first thing the reopen sent: the reset
  // itself, with no request ahead of it.
  const auto& first = events.front();
  EXPECT_EQ(first.setup.bmRequestType, 0x40);
  EXPECT_EQ(first.setup.bRequest, 0x22);
  // Covers the whole reopen, including traffic to the device after it has come back.
  for (const auto& e : events) {
    EXPECT_NE(e.setup.wIndex, 0xFE21) << "no chip-id read";
    EXPECT_NE(e.setup.wIndex, 0xFF92) << "no boot-mark write";
  }
}

TEST_F(ReopenFixture, TheChipCheckReadsTheIdAndMarksTheBootBeforeTheReset) {
  Open();
  ASSERT_EQ(CCamDev::ReopenZvCam(obj_->GetContext(), 0, 9, 0, 0, 1, TRUE, FALSE, kBudgetMs, nullptr, 0), 0u);
  std::vector<std::string> wire;
  char b[32];
  for (const auto& e : tvtest::ProxyBench::Events()) {
    if (e.ioctl != IOCTL_ZELUPX_SUBMIT_URB) continue;
    const auto s = e.setup.Bytes();
    // Bytes are printed in wire order, so an index shows its low byte first: 0xFE21 appears as
    // 21FE.
    std::snprintf(b, sizeof b, "%02X%02X%02X%02X%02X%02X%02X%02X", s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]);
    wire.push_back(b);
    // Only the order up to the reset matters; later requests go to the returned device.
    if (wire.size() == 3) break;
  }
  // Capabilities known: nothing is probed before the chip check.
  EXPECT_EQ(wire, (std::vector<std::string>{"C0250000" "21FE0200", "40240000" "92FF0100", "40220000" "00000000"}));
}

TEST_F(ReopenFixture, TheExtensionUnitPathSwapsModes0And1) {
  for (DWORD mode : {0u, 1u}) {
    // Each mode needs a freshly opened object and an empty event list, or the second pass would
    // also see the first one's payload.
    Open();
    ASSERT_EQ(CCamDev::ReopenZvCam(obj_->GetContext(), mode, 7, 0, 0, 0, FALSE, TRUE, kBudgetMs, nullptr, 0), 0u);
    std::string reset;
    // Picks the extension unit's eight-byte payload starting 00 07, where 07 is the command passed
    // above; the third byte holds the mode as sent. If no payload matches, the string stays empty
    // and the check fails.
    for (const auto& e : tvtest::ProxyBench::Events())
      if (e.outData.size() == 8 && e.outData[0] == 0x00 && e.outData[1] == 0x07) {
        char b[8];
        std::snprintf(b, sizeof b, "%02X%02X%02X", e.outData[0], e.outData[1], e.outData[2]);
        reset = b;
      }
    // Mode 0 goes out as 01 and mode 1 as 00.
    EXPECT_EQ(reset, mode == 0 ? "000701" : "000700") << mode;
    obj_.reset();
  }
}

TEST_F(ReopenFixture, AContextThatIsNotOpenIsRefused) {
  // A zeroed context has neither tokens nor a handle. It gets the same answer as a null one, 87,
  // which is ERROR_INVALID_PARAMETER.
  ZvCamDeviceContext ctx{};
  EXPECT_EQ(CCamDev::ReopenZvCam(&ctx, 0, 9, 0, 0, 0, FALSE, FALSE, kBudgetMs, nullptr, 0), 87u);
  EXPECT_EQ(CCamDev::ReopenZvCam(nullptr, 0, 9, 0, 0, 0, FALSE, FALSE, kBudgetMs, nullptr, 0), 87u);
}

}  // namespace
