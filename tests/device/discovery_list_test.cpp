// The media device list: naming, skipping, the composite parent, failures.
#include <gtest/gtest.h>

#include "discovery_bench.h"

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// Two devices behind one hub come out with "a" first. The fields of an entry come from different
// nodes: the instance is the USB device's, the location is its function node's.
TEST(DiscoveryList, EntriesNameTheCompositeParentAtItsPlace) {
  DiscoveryBench bench([](sim::Topology& t) {
    t.AddHub("hub1", "xhci0", 1);
    t.AddDevice(MakerDevice("a", "hub1", 2));
    t.AddDevice(MakerDevice("b", "hub1", 3));
  });
  ZvCamDeviceListEntry* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(ZvCam_GetDeviceList(&list, &count), 0u);
  ASSERT_EQ(count, 2u);
  const char* names[] = {"a", "b"};
  for (DWORD i = 0; i < count; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(list[i].devInst, DiscoveryBench::Node(names[i], false));
    EXPECT_EQ(std::wstring(list[i].szLocation), DiscoveryBench::Location(DiscoveryBench::Node(names[i], true)));
    EXPECT_EQ(std::wstring(list[i].szName), i == 0 ? L"Usb Video Device #1" : L"Usb Video Device #2");
    EXPECT_EQ(std::wstring(list[i].szIdPrefix), L"USB\\VID_2C7D&PID_5E31");
  }
  ZvCam_FreeDeviceList(list);
  ZvCam_FreeDeviceList(nullptr);
}

TEST(DiscoveryList, SkippedDevicesStillCountInTheFallbackName) {
  DiscoveryBench bench([](sim::Topology& t) {
    for (int port = 1; port <= 3; ++port) {
      auto d = MakerDevice("d" + std::to_string(port), "xhci0", port);
      // Ports 1 and 2 carry a problem and are left out of the list, but the running number still
      // moves past them: the device on port 3 is entry 0 and is named #3.
      d.problem = port < 3;
      t.AddDevice(d);
    }
    auto named = MakerDevice("named", "xhci0", 4);
    // A friendly name is taken as it stands, in place of the numbered one.
    named.friendlyName = "Tarvolin Speaker";
    t.AddDevice(named);
  });
  ZvCamDeviceListEntry* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(ZvCam_GetDeviceList(&list, &count), 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::wstring(list[0].szName), L"Usb Video Device #3");
  EXPECT_EQ(std::wstring(list[1].szName), L"Tarvolin Speaker");
  ZvCam_FreeDeviceList(list);
}

TEST(DiscoveryList, FailuresGiveTheirCodeAndNoBlock) {
  // The last row sets an error code on a call that succeeds. The list must go by the call's own
  // result, so 1300 is ignored and one device comes back.
  struct Case {
    const char* what;
    bool device;
    std::function<void()> fault;
    DWORD result;
  } cases[] = {
      {"no media device", false, [] {}, ERROR_NO_MORE_ITEMS},
      {"enumeration ends with 31", true, [] { sim::SetupFaults::Get().enumEndError = 31; }, 31},
      {"set refused", true, [] { sim::SetupFaults::Get().classDevsError = 5; }, 5},
      {"set with a stray error", true, [] { sim::SetupFaults::Get().classDevsLastError = 1300; }, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryBench bench([&](sim::Topology& t) {
      if (c.device) t.AddDevice(MakerDevice("a", "xhci0", 2));
    });
    c.fault();
    // Neither value is one that a call should leave here: the test sees that a failure stores null
    // and 0 instead of keeping what the caller had.
    ZvCamDeviceListEntry* list = reinterpret_cast<ZvCamDeviceListEntry*>(1);
    DWORD count = 99;
    EXPECT_EQ(ZvCam_GetDeviceList(&list, &count), c.result);
    EXPECT_EQ(count, c.result ? 0u : 1u);
    EXPECT_EQ(list == nullptr, c.result != 0);
    ZvCam_FreeDeviceList(c.result ? nullptr : list);
  }
  EXPECT_EQ(ZvCam_GetDeviceList(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
