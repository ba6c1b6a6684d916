// Opening a device: class kinds and attach modes, the ancestor walk, the
// readiness wait, and nothing left behind on failure or close.
#include <gtest/gtest.h>

#include <cstring>

#include "discovery_bench.h"

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// Gives each byte a value that a zeroed context would not have. Failure tests keep a copy and
// compare the whole structure afterwards, so a single byte written before the open is sure to
// succeed shows up.
ZvCamDeviceContext Filled() {
  ZvCamDeviceContext c;
  std::memset(&c, 0xAB, sizeof c);
  return c;
}

// Reads the driver's event log to the end, so the latest attach wins. With no attach the result is
// 0, which no test expects, since the modes compared are 1 and 3.
DWORD LastAttachMode() {
  DWORD mode = 0;
  for (const auto& e : sim::ProxyDriver::Get().Events())
    if (e.ioctl == IOCTL_ZELUPX_ATTACH) mode = e.attachMode;
  return mode;
}

TEST(DiscoveryOpen, ClassTextGivesKindAndAttachMode) {
  struct Case {
    // The class text decides both values, and letter case matters: "Media" attaches with mode 1
    // while "MEDIA" falls in with "Image" at mode 3. Of these four, only "USB" gives kind 1.
    const char* cls;
    DWORD kind, mode;
    bool function;  // the USB device node's own class text is "USB"
  } cases[] = {{"Media", 0, 1, true}, {"MEDIA", 0, 3, true}, {"USB", 1, 1, false}, {"Image", 0, 3, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.cls);
    DiscoveryBench bench([&](sim::Topology& t) {
      auto d = MakerDevice("a", "xhci0", 2);
      d.functionClass = c.cls;
      t.AddDevice(d);
    });
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCam_OpenDeviceInstance(&ctx, DiscoveryBench::Node("a", c.function)), 0u);
    EXPECT_EQ(ctx.dwClassKind, c.kind);
    EXPECT_EQ(LastAttachMode(), c.mode);
    EXPECT_EQ(ctx.dwInterface, 0u);
    EXPECT_EQ(std::memcmp(ctx.magic, "ZVCD", 4), 0);
    ZvCam_CloseDeviceInstance(&ctx);
    EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
    EXPECT_EQ(bench.NewHandles(), 0);
  }
}

TEST(DiscoveryOpen, DeviceZeroIsTheCompositeParentWalkedToItsRootHub) {
  DiscoveryBench bench([](sim::Topology& t) {
    t.AddHub("hub1", "xhci0", 1);
    t.AddDevice(MakerDevice("a", "hub1", 2));
    t.AddDevice(MakerDevice("b", "hub1", 3));
  });
  ZvCamDeviceContext ctx{};
  // Index 1 is "b", the second device in the list. Opening by index attaches to the USB device and
  // not to its function, hence kind 1 and mode 1 below.
  ASSERT_EQ(ZvCam_OpenDevice(&ctx, 1), 0u);
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  const sim::DevNode* device = tree.Find(DiscoveryBench::Node("b", false));
  ASSERT_TRUE(device);
  EXPECT_EQ(ctx.devInst, device->devinst);
  EXPECT_EQ(ctx.dwClassKind, 1u);
  EXPECT_EQ(LastAttachMode(), 1u);
  EXPECT_EQ(std::wstring(ctx.szName), L"Usb Video Device #2");
  EXPECT_EQ(std::wstring(ctx.szLocation), device->locationPaths[0]);
  ASSERT_EQ(ctx.dwAncestorCount, 3u);  // entry 0, the hub, the root hub
  EXPECT_EQ(ctx.ancestors[1], device->parent);
  EXPECT_EQ(ctx.ancestors[2], tree.Find(device->parent)->parent);
  EXPECT_EQ(ctx.dwHubGeneration, 3u);
  ZvCam_CloseDeviceInstance(&ctx);
  ZvCam_CloseDeviceInstance(&ctx);  // a closed context closes nothing more
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
  EXPECT_EQ(bench.NewHandles(), 0);
  // Two devices give the indexes 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(ZvCam_OpenDevice(&ctx, 2), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(DiscoveryOpen, RootHubIdGivesTheHubGeneration) {
  struct Case {
    // "ROOT_HUB" is also the start of "ROOT_HUB30" and "ROOT_HUB20". A match on the short text
    // before the longer ones would report 1 for all three.
    const char* root;
    DWORD generation;
  } cases[] = {{"ROOT_HUB30", 3}, {"ROOT_HUB20", 2}, {"ROOT_HUB", 1}, {"IWSEPAL\\VRHUB", 2}, {"VMUSB\\HUB", 1},
               {"ASMEDIAUSBD_HUB", 3}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.root);
    DiscoveryBench bench([&](sim::Topology& t) {
      t.controllers[0].rootHub = c.root;
      t.AddDevice(MakerDevice("a", "xhci0", 2));
    });
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCam_OpenDevice(&ctx, 0), 0u);
    EXPECT_EQ(ctx.dwHubGeneration, c.generation);
    EXPECT_EQ(ctx.dwAncestorCount, 2u);
    ZvCam_CloseDeviceInstance(&ctx);
  }
}

TEST(DiscoveryOpen, AChainWithoutRootHubLeavesNothingBehind) {
  DiscoveryBench bench([](sim::Topology& t) {
    std::string parent = "xhci0";
    // Each hub hangs on port 1 of the one before, which puts 31 of them between the device and the
    // root hub. The expected failure shows that the walk gives up before it gets that far.
    for (int i = 1; i <= 31; ++i) {
      const std::string hub = "hub" + std::to_string(i);
      t.AddHub(hub, parent, 1);
      parent = hub;
    }
    t.AddDevice(MakerDevice("deep", parent, 1));
  });
  ZvCamDeviceContext ctx = Filled();
  const ZvCamDeviceContext before = ctx;
  EXPECT_EQ(ZvCam_OpenDeviceInstance(&ctx, DiscoveryBench::Node("deep", false)),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
  // One attach and one release show where the failure falls: the driver was already attached when
  // the walk ended, so the open has to undo it before returning.
  int attach = 0, release = 0;
  for (const auto& e : sim::ProxyDriver::Get().Events()) {
    attach += e.ioctl == IOCTL_ZELUPX_ATTACH;
    release += e.ioctl == IOCTL_ZELUPX_RELEASE;
  }
  EXPECT_EQ(attach, 1);
  EXPECT_EQ(release, 1);
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
  EXPECT_EQ(bench.NewHandles(), 0);
}

TEST(DiscoveryOpen, FailuresBeforeTheWalkLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::function<void()> fault;
    DWORD result;
  } cases[] = {
      // The USB device has no video interface to fall back on: its search ends.
      {"interface refuses to open",
       [] { sim::SetupFaults::Get().interfaceOpenError[L"{a5dcbf10-6530-11d2-901f-00c04fb951ed}"] = 5; },
       ERROR_NO_MORE_ITEMS},
      {"attach refused", [] { sim::ProxyDriver::Get().FailNext(IOCTL_ZELUPX_ATTACH, 1, ERROR_GEN_FAILURE); },
       ERROR_GEN_FAILURE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryBench bench([](sim::Topology& t) { t.AddDevice(MakerDevice("a", "xhci0", 2)); });
    // Set after the bench is built, so that the fault meets the open and not the setup.
    c.fault();
    ZvCamDeviceContext ctx = Filled();
    const ZvCamDeviceContext before = ctx;
    EXPECT_EQ(ZvCam_OpenDevice(&ctx, 0), c.result);
    EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
    EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
    EXPECT_EQ(bench.NewHandles(), 0);
  }
}

// A stale instance (its device gone) names nothing: the open ends at once,
// before any device list is asked for, with what an ended search gives.
TEST(DiscoveryOpen, AStaleInstanceEndsAtOnceWithNoMoreItems) {
  DiscoveryBench bench([](sim::Topology& t) { t.AddDevice(MakerDevice("a", "xhci0", 2)); });
  sim::SetupFaults::Get().classDevsError = ERROR_ACCESS_DENIED;
  ZvCamDeviceContext ctx = Filled();
  const ZvCamDeviceContext before = ctx;
  EXPECT_EQ(ZvCam_OpenDeviceInstance(&ctx, 0x7FFF0000u), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  EXPECT_EQ(std::memcmp(&ctx, &before, sizeof ctx), 0);
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
  EXPECT_EQ(bench.NewHandles(), 0);
}

TEST(DiscoveryOpen, WaitsWhileTheDeviceIsNotReady) {
  DiscoveryBench bench([](sim::Topology& t) {
    auto d = MakerDevice("a", "xhci0", 2);
    d.notReady = 3;
    t.AddDevice(d);
  });
  ZvCamDeviceContext ctx{};
  const auto start = platform::Clock::NowMs();
  ASSERT_EQ(ZvCam_OpenDevice(&ctx, 0), 0u);
  // Only a lower bound is checked, since a slow machine may take longer. Three refusals and the
  // request that succeeds make the four descriptor requests counted below.
  EXPECT_GE(platform::Clock::NowMs() - start, 800u);
  int descriptors = 0;
  for (const auto& e : sim::ProxyDriver::Get().Events())
    descriptors += e.ioctl == IOCTL_ZELUPX_SUBMIT_URB && e.urbFunction == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  EXPECT_EQ(descriptors, 4);
  ZvCam_CloseDeviceInstance(&ctx);
}

TEST(DiscoveryOpen, InterfaceNumberFromTheInstanceId) {
  DiscoveryBench bench([](sim::Topology& t) {
    auto d = MakerDevice("a", "xhci0", 2);
    d.camera = true;
    t.AddDevice(d);
  });
  DEVINST video = 0;
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  // The video function is found by the interface part of its instance id, "&MI_02", and the 2 in
  // it is what the open must report as the interface.
  for (const auto& n : tree.Nodes())
    if (n.instanceId.find(L"&MI_02") != std::wstring::npos) video = n.devinst;
  ZvCamDeviceContext ctx{};
  ASSERT_EQ(ZvCam_OpenDeviceInstance(&ctx, video), 0u);
  EXPECT_EQ(ctx.dwInterface, 2u);
  // The walk starts at the USB device: its root hub is the only ancestor.
  EXPECT_EQ(ctx.dwAncestorCount, 2u);
  ZvCam_CloseDeviceInstance(&ctx);
  EXPECT_EQ(bench.NewHandles(), 0);
}

}  // namespace
