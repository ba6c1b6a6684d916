// The reset variants of the extended library: the sliced reconnect wait and
// the chip registers around the reset.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/sync.h>

#include <memory>

#include "device/CamDev.h"
#include "device/ZvCamEx.h"
#include "discovery_bench.h"

#include <sim/chip_model.h>
#include <sim/chip_reset.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

constexpr DWORD kWaitMs = 3000;
constexpr LONG kBudgetMs = 15000;

void OneDevice(sim::Topology& t) { t.AddDevice(MakerDevice("a", "xhci0", 1)); }

class ExtReset : public ::testing::Test {
 protected:
  ExtReset() : bench_(OneDevice), clock_(25) {
    CCamDev* obj = nullptr;
    EXPECT_EQ(ZvCam_OpenDeviceObject(DiscoveryBench::Node("a", false), &obj), 0u);
    obj_.reset(obj);
    event_ = obj_->ReconnectEvent()->Handle();
    sim::ProxyDriver::Get().ClearEvents();
  }
  ~ExtReset() override {
    obj_.reset();
    sim::ChipResets::Clear();
  }
  ZvCamDeviceContext* Ctx() { return obj_->GetContext(); }
  // Writes of one byte to a device address on the wire (request 40 24).
  static std::vector<BYTE> WritesTo(WORD address) {
    std::vector<BYTE> values;
    for (const auto& e : tvtest::ProxyBench::Events())
      if (e.ioctl == IOCTL_ZELUPX_SUBMIT_URB && e.setup.bmRequestType == 0x40 && e.setup.bRequest == 0x24 &&
          e.setup.wIndex == address && !e.outData.empty())
        values.push_back(e.outData[0]);
    return values;
  }

  DiscoveryBench bench_;
  platform::ScopedClockScale clock_;
  std::unique_ptr<CCamDev> obj_;
  HANDLE event_ = nullptr;
  win::console::Capture out_;
};

TEST_F(ExtReset, TheSlicedWaitEndsAtTheEventOrAfterTwiceTheWaitTime) {
  struct Case {
    const char* what;
    bool signal, withEvent;
    ULONGLONG minMs, maxMs;
  } cases[] = {
      {"the removal notice ends it", true, true, 1000, kWaitMs},
      {"no notice: twice the wait time", false, true, 2 * kWaitMs, 3 * kWaitMs},
      {"no event: the wait time", false, false, kWaitMs, 2 * kWaitMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::ResetKnobs k;
    const HANDLE ev = event_;
    if (c.signal) k.onLeave = [ev] { SetEvent(ev); };
    sim::ChipResets::Set("a", k);
    const DEVINST before = Ctx()->devInst;
    const ULONGLONG t0 = GetTickCount64();
    ASSERT_EQ(ZvCamEx_ResetAndReopen(Ctx(), 0, 9, kBudgetMs, c.withEvent ? event_ : nullptr, kWaitMs, FALSE), 0u)
        << out_.Text();
    const ULONGLONG took = GetTickCount64() - t0;
    EXPECT_GE(took, c.minMs);
    EXPECT_LE(took, c.maxMs);
    EXPECT_NE(Ctx()->devInst, before);
    obj_->RecreateVendorCmd();
  }
}

TEST_F(ExtReset, TheRegisterTableIsWrittenBeforeTheResetAndAfterAFailedOne) {
  const sim::ChipPersonality& chip = sim::PersonalityFor("default");
  const WORD word = static_cast<WORD>(((chip.chipId[1] >> 4) << 12) + chip.chipId[0]);
  constexpr WORD kMine = 0xFE40, kOther = 0xFE41;
  const ZvResetRegister table[] = {{word, kMine, 0x5A, 0xA5}, {static_cast<WORD>(word + 1), kOther, 1, 2}};
  ZvReopenOptions options;
  options.registers = table;

  sim::ResetKnobs refused;
  refused.resetError = ERROR_GEN_FAILURE;
  sim::ChipResets::Set("a", refused);
  EXPECT_EQ(CCamDev::ReopenZvCam(Ctx(), 0, 9, 0, 0, 0, FALSE, FALSE, kBudgetMs, nullptr, 0, options),
            static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(WritesTo(kMine), std::vector<BYTE>({0x5A, 0xA5}));
  EXPECT_TRUE(WritesTo(kOther).empty()) << "another chip's row";
  EXPECT_EQ(sim::FindChipModel("a")->Register(kMine), 0xA5);

  sim::ChipResets::Set("a", {});
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(CCamDev::ReopenZvCam(Ctx(), 0, 9, 0, 0, 0, FALSE, FALSE, kBudgetMs, nullptr, 0, options), 0u);
  EXPECT_EQ(WritesTo(kMine), std::vector<BYTE>({0x5A})) << "a reset that went through: before only";
  obj_->RecreateVendorCmd();
  // The library's own table is empty: the second variant resets as the first.
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(ZvCamEx_ResetAndReopenWithRegisters(Ctx(), 0, 9, kBudgetMs, nullptr, 0, FALSE), 0u);
  EXPECT_TRUE(WritesTo(kMine).empty());
}

TEST(ExtResetClasses, ACameraAndAUsbDeviceComeBackThroughTheirOwnLists) {
  DiscoveryBench bench([](sim::Topology& t) {
    auto a = MakerDevice("a", "xhci0", 1);
    a.camera = true;
    t.AddDevice(a);
  });
  platform::ScopedClockScale clock(25);
  struct Case {
    const char* what;
    DWORD listMode;
    DWORD exKind;
    const wchar_t* node;
  } cases[] = {{"camera", 1, ZV_EXCLASS_CAMERA, L"MI_02"}, {"USB device", 0, ZV_EXCLASS_USB, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCamEx_OpenDevice(&ctx, 0, c.listMode), 0u);
    ASSERT_EQ(ctx.dwExClassKind, c.exKind);
    const DEVINST before = ctx.devInst;
    win::console::Capture out;
    ASSERT_EQ(ZvCamEx_ResetAndReopen(&ctx, 0, 9, kBudgetMs, nullptr, 500, FALSE), 0u) << out.Text();
    EXPECT_NE(ctx.devInst, before);
    EXPECT_EQ(ctx.dwExClassKind, c.exKind);
    EXPECT_EQ(ZvCamEx_GetCurrentHandle(), ctx.hInterface) << "the current handle follows the context";
    if (c.node) {
      const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
      EXPECT_NE(tree.Find(ctx.devInst)->instanceId.find(c.node), std::wstring::npos);
    }
    ZvCamEx_CloseDeviceInstance(&ctx);
    EXPECT_EQ(ZvCamEx_GetCurrentHandle(), nullptr);
    sim::ChipResets::Clear();
  }
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
}

}  // namespace
