// The host-controller tree walk over benches of controllers, root hubs and
// hubs: one record per connected device, below the port it hangs on.
#include <gtest/gtest.h>

#include <win/console.h>

#include "device/UsbTreeWalker.h"
#include "discovery_bench.h"

#include <sim/usb_hub.h>
#include <win/usbioctl.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// Root port 1: hub1 -> port 3: "a" (an isochronous pipe open); root port 2:
// "b" (an interrupt pipe); a second controller with "c" on port 4.
void Machine(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  sim::DeviceSpec a = MakerDevice("a", "hub1", 3);
  a.pipes = {{0x01, 0x05}};
  t.AddDevice(a);
  sim::DeviceSpec b = MakerDevice("b", "xhci0", 2);
  b.pipes = {{0x81, 0x03}, {0x02, 0x01}};
  t.AddDevice(b);
  t.AddController("xhci1", "ROOT_HUB20");
  t.AddDevice(MakerDevice("c", "xhci1", 4));
}

class Walker : public ::testing::Test {
 protected:
  explicit Walker(std::function<void(sim::Topology&)> build = Machine) : bench_(build) {}
  static UsbNodeRecord Of(const CUsbTreeWalker& w, const char* device) {
    UsbNodeRecord r{};
    EXPECT_TRUE(w.FindRecord(DiscoveryBench::Node(device, false), &r)) << device;
    return r;
  }
  DiscoveryBench bench_;
  win::console::Capture out_;
};

TEST_F(Walker, EveryConnectedDeviceBelowEveryControllerGetsOneRecord) {
  CUsbTreeWalker w;
  ASSERT_TRUE(w.Walk());
  EXPECT_EQ(w.Count(), 3u) << "the hub has no record";
  const UsbNodeRecord a = Of(w, "a");
  EXPECT_EQ(a.dwPort, 3u);
  EXPECT_EQ(a.dwReserved, 0u);
  EXPECT_STREQ(a.szDescription, "USB Composite Device");
  EXPECT_EQ(Of(w, "b").dwPort, 2u);
  EXPECT_EQ(Of(w, "c").dwPort, 4u);
  // Isochronous with asynchronous synchronisation (attributes 5) only.
  EXPECT_EQ(a.dwIsoch, 1u);
  EXPECT_EQ(Of(w, "b").dwIsoch, 0u);
  UsbNodeRecord r{};
  EXPECT_TRUE(w.GetRecord(2, &r));
  EXPECT_FALSE(w.GetRecord(3, &r));
  EXPECT_FALSE(w.FindRecord(DiscoveryBench::Node("a", true), &r)) << "functions have no record";
  ASSERT_TRUE(w.Walk());
  EXPECT_EQ(w.Count(), 3u) << "a second walk starts afresh";
  EXPECT_EQ(bench_.NewHandles(), 0);
}

TEST_F(Walker, TheParentPortOfAnAudioFunctionIsItsCompositeDevicesPort) {
  CUsbTreeWalker w;
  ZvCamDeviceContext ctx{};
  ctx.ancestors[0] = 77;
  EXPECT_EQ(w.FillParentPort(&ctx, DiscoveryBench::Node("a", true), 0), 0u);
  EXPECT_EQ(ctx.ancestors[0], 0u);
  EXPECT_EQ(w.FillParentPort(&ctx, DiscoveryBench::Node("a", true), 1), 0u);
  EXPECT_EQ(ctx.ancestors[0], 3u);
  // The composite device's parent is a hub, which has no record.
  EXPECT_EQ(w.FillParentPort(&ctx, DiscoveryBench::Node("a", false), 1), 0u);
  EXPECT_EQ(ctx.ancestors[0], 0u);
}

TEST_F(Walker, DriverKeysCompareWithoutCaseAndAnUnknownOneGivesNoRecord) {
  CUsbTreeWalker w;
  sim::SetupFaults::Get().driverKeyReply = sim::SetupFaults::DriverKeyReply::kOtherCase;
  ASSERT_TRUE(w.Walk());
  EXPECT_EQ(w.Count(), 3u);
  sim::SetupFaults::Get().driverKeyReply = sim::SetupFaults::DriverKeyReply::kUnknown;
  ASSERT_TRUE(w.Walk());
  EXPECT_EQ(w.Count(), 0u);
}

TEST_F(Walker, AnUnreadablePortIsSkipped) {
  using F = sim::SetupFaults::HubControlFault;
  const DEVINST hub1 = sim::Topology::Load().FindHub("hub1")->devinst;
  sim::SetupFaults::Get().hubControlFaults = {F{IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, 3, 31, hub1},
                                              F{IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, 3, 31, hub1}};
  CUsbTreeWalker w;
  ASSERT_TRUE(w.Walk());
  EXPECT_EQ(w.Count(), 2u);
  UsbNodeRecord r{};
  EXPECT_FALSE(w.FindRecord(DiscoveryBench::Node("a", false), &r));
}

TEST_F(Walker, ControllerFailuresEndTheWalkWithZero) {
  {
    sim::SetupFaults::Get().interfaceOpenError[sim::guids::kUsbHostController] = ERROR_ACCESS_DENIED;
    CUsbTreeWalker w;
    EXPECT_FALSE(w.Walk());
    EXPECT_EQ(out_.Text(), "open Host Controller error!\n");
    sim::SetupFaults::Get().interfaceOpenError.clear();
  }
  {
    sim::SetupFaults::Get().emptyRootHubName = true;
    CUsbTreeWalker w;
    EXPECT_FALSE(w.Walk());
    sim::SetupFaults::Get().emptyRootHubName = false;
  }
  {
    sim::SetupFaults::Get().classDevsError = ERROR_INVALID_DATA;
    CUsbTreeWalker w;
    EXPECT_FALSE(w.Walk());
  }
  EXPECT_EQ(bench_.NewHandles(), 0);
}

// Hubs chained to seven tiers: the device on the sixth-tier hub is the
// deepest USB allows; the seventh-tier hub is not followed.
void DeepChain(sim::Topology& t) {
  std::string parent = "xhci0";
  for (int i = 1; i <= 6; ++i) {
    const std::string name = "h" + std::to_string(i);
    t.AddHub(name, parent, 1);
    parent = name;
  }
  t.AddDevice(MakerDevice("deepest", "h5", 2));
  t.AddDevice(MakerDevice("beyond", "h6", 2));
}

class WalkerDeep : public Walker {
 protected:
  WalkerDeep() : Walker(DeepChain) {}
};

TEST_F(WalkerDeep, HubsDeeperThanUsbAllowsAreNotFollowed) {
  CUsbTreeWalker w;
  ASSERT_TRUE(w.Walk());
  ASSERT_EQ(w.Count(), 1u);
  EXPECT_EQ(Of(w, "deepest").dwPort, 2u);
}

class WalkerWithoutControllers : public Walker {
 protected:
  WalkerWithoutControllers() : Walker([](sim::Topology& t) { t.controllers.clear(); }) {}
};

TEST_F(WalkerWithoutControllers, AMachineWithoutHostControllersIsWalkedWithNoRecords) {
  CUsbTreeWalker w;
  EXPECT_TRUE(w.Walk());
  EXPECT_EQ(w.Count(), 0u);
}

}  // namespace
