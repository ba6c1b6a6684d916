// Companion ports and the extended same-place test, and the ancestor fill of
// the reset variants, on a bench whose root hub pairs USB 3 and USB 2 ports.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/sync.h>
#include <win/usbioctl.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include "device/CamDev.h"
#include "device/ZvCamEx.h"
#include "discovery_bench.h"

#include <sim/chip_reset.h>
#include <sim/usb_hub.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

static_assert(sizeof(USB_PORT_CONNECTOR_PROPERTIES) == 18);
static_assert(IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES == 0x220458);

// SuperSpeed ports 5 and 6 share their connectors with high-speed ports 1 and 2.
void Paired(sim::Topology& t) {
  t.controllers[0].ports = 8;
  t.controllers[0].companions = {{5, 1}, {6, 2}};
  for (int port : {5, 6, 3}) t.AddDevice(MakerDevice("p" + std::to_string(port), "xhci0", port));
}

DEVINST FunctionOf(const std::string& device) {
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  for (const auto& n : tree.Nodes())
    if (n.device == device && n.isFunction) return n.devinst;
  return 0;
}

ZvCamDeviceContext At(const wchar_t* location) {
  ZvCamDeviceContext c{};
  std::memcpy(c.magic, ZV_CONTEXT_MAGIC, 4);
  std::wcsncpy(c.szLocation, location, ZV_NAME_CHARS - 1);
  c.dwAncestorCount = 3;
  return c;
}

TEST(ExtPlace, TheRootHubNamesEachPortsCompanion) {
  DiscoveryBench bench(Paired);
  struct Case {
    const char* device;
    DWORD companion;
  } cases[] = {{"p5", 1}, {"p6", 2}, {"p3", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(ZvCamEx_GetCompanionPort(nullptr, FunctionOf(c.device)), c.companion);
    EXPECT_EQ(ZvCamEx_GetKeptCompanionPort(), c.companion);
  }
  // A failure keeps what was kept.
  EXPECT_EQ(ZvCamEx_GetCompanionPort(nullptr, FunctionOf("p5")), 1u);
  EXPECT_EQ(ZvCamEx_GetCompanionPort(nullptr, 0xDEAD), 0u);
  EXPECT_EQ(ZvCamEx_GetKeptCompanionPort(), 1u);
  EXPECT_EQ(bench.NewHandles(), 0);
}

TEST(ExtPlace, PathsThatDifferInTheirPortAreTheSamePlaceAtTheCompanion) {
  DiscoveryBench bench(Paired);
  const wchar_t* const old = L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(5)#USBMI(2)";
  struct Case {
    const char* what;
    const char* keptFrom;  // the device whose companion is kept
    const wchar_t* now;
    BOOL same;
  } cases[] = {
      {"port 1 with companion 1", "p5", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(2)", 1},
      {"port 1 with companion 2", "p6", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(2)", 0},
      {"port 2 with companion 2 (either side counts)", "p6", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", 0},
      {"a different rest", "p5", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)#USBMI(2)", 0},
      {"another controller", "p5", L"PCIROOT(0)#PCI(1401)#USBROOT(1)#USB(1)#USBMI(2)", 0},
      {"no companion kept", "p3", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(2)", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZvCamEx_GetCompanionPort(nullptr, FunctionOf(c.keptFrom));
    const ZvCamDeviceContext o = At(old), n = At(c.now);
    EXPECT_FALSE(ZvCam_IsSameLocation(&n, &o, 0, 9, FALSE));
    EXPECT_EQ(ZvCamEx_IsSameLocation(&n, &o, 0, 9, FALSE), c.same);
  }
  // The rules of the plain test still come first.
  ZvCamEx_GetCompanionPort(nullptr, FunctionOf("p5"));
  ZvCamDeviceContext o = At(old), n = At(L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USBMI(2)");
  EXPECT_TRUE(ZvCamEx_IsSameLocation(&o, &o, 0, 9, FALSE));
  n.dwAncestorCount = 4;
  EXPECT_FALSE(ZvCamEx_IsSameLocation(&n, &o, 0, 9, FALSE));
  n.dwAncestorCount = 3;
  n.dwInterface = 2;
  EXPECT_FALSE(ZvCamEx_IsSameLocation(&n, &o, 2, 7, FALSE));
}

TEST(ExtPlace, AResetVariantAskedToFillsAncestorZeroFromTheTreeWalk) {
  DiscoveryBench bench([](sim::Topology& t) { t.AddDevice(MakerDevice("a", "xhci0", 1)); });
  platform::ScopedClockScale clock(25);
  for (BOOL fill : {FALSE, TRUE}) {
    SCOPED_TRACE(fill ? "fill" : "no fill");
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCam_OpenDeviceInstance(&ctx, DiscoveryBench::Node("a", false)), 0u);
    sim::ClearHubControlLog();
    win::console::Capture out;
    ASSERT_EQ(ZvCamEx_ResetAndReopen(&ctx, 0, 9, 15000, nullptr, 500, fill), 0u) << out.Text();
    bool walked = false;
    for (const auto& e : sim::HubControlLog()) walked |= e.code == IOCTL_USB_GET_ROOT_HUB_NAME;
    EXPECT_EQ(walked, fill != FALSE);
    ZvCam_CloseDeviceInstance(&ctx);
    sim::ChipResets::Clear();
  }
}

TEST(ExtPlace, AResetVariantFindsTheDeviceBackAtItsCompanionPort) {
  DiscoveryBench bench(Paired);
  platform::ScopedClockScale clock(25);
  sim::ResetKnobs k;
  k.backAtPort = 1;  // leaves SuperSpeed port 5, comes back on its high-speed companion
  sim::ChipResets::Set("p5", k);
  ZvCamDeviceContext ctx{};
  ASSERT_EQ(ZvCamEx_OpenDeviceInstance(&ctx, DiscoveryBench::Node("p5", false)), 0u);
  ASSERT_EQ(ZvCamEx_GetCompanionPort(&ctx, ctx.devInst), 1u);
  win::console::Capture out;
  ASSERT_EQ(ZvCamEx_ResetAndReopen(&ctx, 0, 9, 15000, nullptr, 500, FALSE), 0u) << out.Text();
  EXPECT_NE(std::wstring(ctx.szLocation).find(L"#USB(1)"), std::wstring::npos);
  ZvCamEx_CloseDeviceInstance(&ctx);
  sim::ChipResets::Clear();
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
}

}  // namespace
