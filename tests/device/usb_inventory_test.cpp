// The hub inventory over benches of chained hubs: what each port reports
// reaches the device entries, and what must not be asked is not.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "device/UsbHubIo.h"
#include "device/UsbInventory.h"
#include "device/ZvCamApi.h"
#include "discovery_bench.h"
#include "support/fixtures.h"

#include <sim/machine.h>
#include <sim/usb_hub.h>
#include <sim/usb_trace.h>
#include <win/file.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// xhci0 port 2: "a" (serial "A1", maker "M"); port 1: hub1 -> port 4: hub2 ->
// port 3: "b" (no serial); port 3 of the root hub is empty.
void ChainedHubs(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  t.AddHub("hub2", "hub1", 4);
  sim::DeviceSpec a = MakerDevice("a", "xhci0", 2);
  a.serial = "A1";
  a.manufacturer = "M";
  a.rev = 0x0321;
  t.AddDevice(a);
  sim::DeviceSpec b = MakerDevice("b", "hub2", 3);
  b.pid = 0x5E40;
  t.AddDevice(b);
}

const UsbPortEntry* EntryOf(const CUsbInventory& inv, DEVINST node) {
  for (const auto& e : inv.m_devices)
    if (e.devInst == node) return &e;
  return nullptr;
}

class Inventory : public ::testing::Test {
 protected:
  explicit Inventory(std::function<void(sim::Topology&)> build = ChainedHubs) : bench_(build) {
    sim::ClearHubControlLog();
    sim::SetUsbTraceFile(trace_.Path() / "trace.jsonl");
  }
  ~Inventory() override {
    sim::SetUsbTraceFile({});
    g_nLibMode = 0;
  }
  // The string requests that reached devices, as "setup" fields of the trace.
  std::vector<std::string> StringRequests() const {
    std::vector<std::string> found;
    std::ifstream in(trace_.Path() / "trace.jsonl");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("\"setup\":\"");
      if (at == std::string::npos) continue;
      const std::string setup = line.substr(at + 9, 16);
      if (setup.substr(0, 4) == "8006" && setup.substr(6, 2) == "03") found.push_back(setup);
    }
    return found;
  }
  static size_t ControlsAt(DWORD code, DEVINST hub, ULONG port) {
    size_t n = 0;
    for (const auto& e : sim::HubControlLog()) n += e.code == code && e.devinst == hub && e.port == port;
    return n;
  }
  static DEVINST RootHub() { return sim::Topology::Load().controllers.at(0).devinst + 1; }
  static DEVINST Hub(const char* name) { return sim::Topology::Load().FindHub(name)->devinst; }

  DiscoveryBench bench_;
  tvtest::TempDir trace_;
};

TEST_F(Inventory, ChainedHubsFillEachDeviceFromItsPort) {
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  EXPECT_EQ(inv.m_hubs.size(), 3u);
  ASSERT_EQ(inv.m_devices.size(), 2u);
  const UsbPortEntry* a = EntryOf(inv, DiscoveryBench::Node("a", false));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->wVid, tv::kMakerVendorId);
  EXPECT_EQ(a->wPid, tv::kDefaultProductId);
  EXPECT_EQ(a->bcdDevice, 0x0321);
  EXPECT_EQ(a->nPort, 2u);
  EXPECT_EQ(a->strSerial, CString(L"A1"));
  EXPECT_EQ(a->strManufacturer, CString(L"M"));
  const UsbPortEntry* b = EntryOf(inv, DiscoveryBench::Node("b", false));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->wPid, 0x5E40);
  EXPECT_EQ(b->nPort, 3u);
  EXPECT_TRUE(b->strSerial.IsEmpty());
  EXPECT_EQ(b->strManufacturer, CString(L"Zelvaq"));
  // Strings of the system's language; "b" has no serial index, so only its maker is asked.
  EXPECT_EQ(StringRequests(),
            (std::vector<std::string>{"800603030904ff00", "800601030904ff00", "800601030904ff00"}));
}

TEST_F(Inventory, NoDriverKeyOrStringIsAskedForAHubOrAnEmptyPort) {
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  // Root hub port 1 holds hub1, port 3 nothing; hub1 port 4 holds hub2.
  constexpr DWORD kKey = IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME;
  constexpr DWORD kString = IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION;
  for (ULONG port : {1u, 3u}) {
    EXPECT_EQ(ControlsAt(kKey, RootHub(), port), 0u) << port;
    EXPECT_EQ(ControlsAt(kString, RootHub(), port), 0u) << port;
  }
  EXPECT_EQ(ControlsAt(kKey, Hub("hub1"), 4), 0u);
  EXPECT_EQ(ControlsAt(kKey, RootHub(), 2), 2u) << "the length, then the name";
  EXPECT_EQ(ControlsAt(kKey, Hub("hub2"), 3), 2u);
}

struct ReplyCase {
  const char* name;
  sim::SetupFaults::StringReply reply;
};

class InventoryStringReply : public Inventory, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(InventoryStringReply, AnUnsoundReplyGivesNoText) {
  sim::SetupFaults::Get().stringReply = GetParam().reply;
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  const UsbPortEntry* a = EntryOf(inv, DiscoveryBench::Node("a", false));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->nPort, 2u) << "the port's ids are kept";
  EXPECT_TRUE(a->strSerial.IsEmpty());
  EXPECT_TRUE(a->strManufacturer.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, InventoryStringReply,
                         ::testing::Values(ReplyCase{"OddLength", sim::SetupFaults::StringReply::kOddLength},
                                           ReplyCase{"WrongType", sim::SetupFaults::StringReply::kWrongType},
                                           ReplyCase{"CountNotLengthPlusHeader",
                                                     sim::SetupFaults::StringReply::kShortCount}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Inventory, AnotherSystemLanguageFindsNoStringOnADeviceOfOneLanguage) {
  sim::MachineProfile p = sim::LoadMachineProfile();
  p.language = 0x0407;
  sim::SaveMachineProfile(p);
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  const UsbPortEntry* a = EntryOf(inv, DiscoveryBench::Node("a", false));
  p.language = 0x0409;
  sim::SaveMachineProfile(p);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->strManufacturer.IsEmpty());
  EXPECT_EQ(StringRequests().at(0), "800603030704ff00");
}

TEST_F(Inventory, AStringRequestThroughTheHubMeetsTheDevicesFaults) {
  sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest& rq) {
    sim::FaultAction f;
    if (rq.setup.wValue == 0x0303) f.kind = sim::FaultAction::Kind::kFailIoctl, f.error = ERROR_GEN_FAILURE;
    return f;
  });
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  sim::UsbBus::Get().SetFaultHook("a", nullptr);
  const UsbPortEntry* a = EntryOf(inv, DiscoveryBench::Node("a", false));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->strSerial.IsEmpty());
  EXPECT_EQ(a->strManufacturer, CString(L"M"));
}

TEST_F(Inventory, ADriverKeyInAnotherCaseMatchesNoNode) {
  sim::SetupFaults::Get().driverKeyReply = sim::SetupFaults::DriverKeyReply::kOtherCase;
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  for (const auto& e : inv.m_devices) {
    EXPECT_EQ(e.bcdDevice, 0xFFFF);
    EXPECT_EQ(e.nPort, 0u);
  }
  EXPECT_TRUE(StringRequests().empty());
}

TEST_F(Inventory, ReducingToAnAudioFunctionKeepsItsCompositeDevice) {
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  CUsbInventory::ReduceToNode(inv.m_devices, DiscoveryBench::Node("b", true));
  ASSERT_EQ(inv.m_devices.size(), 1u);
  EXPECT_EQ(inv.m_devices[0].devInst, DiscoveryBench::Node("b", false));
  CUsbInventory::ReduceToNode(inv.m_devices, 0);
  EXPECT_EQ(inv.m_devices.size(), 1u) << "node 0 removes nothing";
  // Built for a node, only the hubs above it are scanned: "a" is left unfilled.
  CUsbInventory forB;
  ASSERT_TRUE(forB.Build(DiscoveryBench::Node("b", true)));
  EXPECT_EQ(forB.m_hubs.size(), 3u);
  EXPECT_EQ(EntryOf(forB, DiscoveryBench::Node("b", false))->nPort, 3u);
  CUsbInventory forA;
  ASSERT_TRUE(forA.Build(DiscoveryBench::Node("a", true)));
  EXPECT_EQ(forA.m_hubs.size(), 1u);
  EXPECT_EQ(EntryOf(forA, DiscoveryBench::Node("b", false))->nPort, 0u);
}

// Hub-side states of the ports: a device the hub does not lead to, the old
// connection control only, a low-speed device.
void PortStates(sim::Topology& t) {
  t.controllers.at(0).noExtendedInfo = true;
  sim::DeviceSpec slow = MakerDevice("slow", "xhci0", 1);
  slow.speed = 0;
  slow.serial = "S";
  t.AddDevice(slow);
  sim::DeviceSpec failed = MakerDevice("failed", "xhci0", 2);
  failed.connectionStatus = 2;
  t.AddDevice(failed);
}

class InventoryPorts : public Inventory {
 protected:
  InventoryPorts() : Inventory(PortStates) {}
};

TEST_F(InventoryPorts, TheOldControlStandsInAndADeviceNoPortLeadsToKeepsItsInitialValues) {
  CUsbInventory inv;
  ASSERT_TRUE(inv.Build(0));
  const UsbPortEntry* slow = EntryOf(inv, DiscoveryBench::Node("slow", false));
  ASSERT_NE(slow, nullptr);
  EXPECT_EQ(slow->nPort, 1u);
  EXPECT_EQ(slow->strSerial, CString(L"S"));
  const UsbPortEntry* failed = EntryOf(inv, DiscoveryBench::Node("failed", false));
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->bcdDevice, 0xFFFF);
  EXPECT_EQ(failed->wVid, 0);
  EXPECT_EQ(failed->wPid, 0);
  EXPECT_TRUE(failed->strSerial.IsEmpty());
  EXPECT_TRUE(failed->strManufacturer.IsEmpty());

  HANDLE hub = CreateFileW(inv.m_hubs.at(0).strPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(hub, INVALID_HANDLE_VALUE);
  USB_NODE_CONNECTION_INFORMATION_EX info;
  ASSERT_TRUE(zvhub::ConnectionInfo(hub, 1, info, nullptr));
  EXPECT_EQ(info.Speed, UsbLowSpeed) << "low speed set: speed 0";
  const WORD vid = info.DeviceDescriptor.idVendor;  // packed: read by value
  EXPECT_EQ(vid, tv::kMakerVendorId);
  CloseHandle(hub);
  EXPECT_EQ(ControlsAt(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, RootHub(), 1), 2u);
  EXPECT_EQ(ControlsAt(IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, RootHub(), 1), 2u);
}

TEST_F(Inventory, HubFaults) {
  using F = sim::SetupFaults::HubControlFault;
  {
    // A hub without node information has no ports; the others are scanned.
    sim::SetupFaults::Get().hubControlFaults = {F{IOCTL_USB_GET_NODE_INFORMATION, 0, ERROR_GEN_FAILURE}};
    CUsbInventory inv;
    EXPECT_TRUE(inv.Build(0));
    EXPECT_EQ(EntryOf(inv, DiscoveryBench::Node("a", false))->nPort, 0u);
  }
  {
    // Port 1 unreadable by both controls: the scan of that hub stops there.
    sim::SetupFaults::Get().hubControlFaults = {
        F{IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, 1, ERROR_GEN_FAILURE, RootHub()},
        F{IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, 1, ERROR_GEN_FAILURE, RootHub()}};
    CUsbInventory inv;
    EXPECT_TRUE(inv.Build(0));
    EXPECT_EQ(EntryOf(inv, DiscoveryBench::Node("a", false))->nPort, 0u);
    EXPECT_EQ(EntryOf(inv, DiscoveryBench::Node("b", false))->nPort, 3u);
  }
  sim::SetupFaults::Get().hubControlFaults.clear();
  {
    // A hub that cannot be opened is skipped.
    sim::SetupFaults::Get().interfaceOpenError[sim::guids::kUsbHub] = ERROR_ACCESS_DENIED;
    CUsbInventory inv;
    EXPECT_TRUE(inv.Build(0));
    EXPECT_EQ(inv.m_devices.size(), 2u);
    EXPECT_EQ(EntryOf(inv, DiscoveryBench::Node("a", false))->nPort, 0u);
    sim::SetupFaults::Get().interfaceOpenError.clear();
  }
  {
    sim::SetupFaults::Get().classDevsError = ERROR_INVALID_DATA;
    CUsbInventory inv;
    EXPECT_FALSE(inv.Build(0));
  }
  EXPECT_EQ(bench_.NewHandles(), 0);
}

TEST_F(Inventory, HubInventoryModeIdentityComesFromThePort) {
  g_nLibMode = 1;
  const DWORD a = DiscoveryBench::Node("a", true);
  WORD vid = 0, pid = 0, rev = 0;
  CString maker, serial;
  ASSERT_TRUE(ZvCam_GetVidPidManufacturer(a, &vid, &pid, &rev, &maker));
  EXPECT_EQ(vid, tv::kMakerVendorId);
  EXPECT_EQ(rev, 0x0321);
  EXPECT_EQ(maker, CString(L"M"));
  EXPECT_TRUE(ZvCam_GetSerialNumber(a, &serial));
  EXPECT_EQ(serial, CString(L"A1"));
  ASSERT_TRUE(ZvCam_GetVidPid(DiscoveryBench::Node("b", false), &vid, &pid, &rev));
  EXPECT_EQ(pid, 0x5E40);
  maker.Empty();
  EXPECT_TRUE(ZvCam_GetManufacturer(&maker));
  EXPECT_EQ(maker, CString(L"M")) << "the first device of the inventory";
  // A node the inventory does not know leaves the outputs as they were.
  serial = L"kept";
  EXPECT_TRUE(ZvCam_GetSerialNumber(0xDEAD, &serial));
  EXPECT_EQ(serial, CString(L"kept"));
  EXPECT_FALSE(ZvCam_GetVidPid(0, &vid, &pid, &rev));
  EXPECT_EQ(tvtest::ProxyBench::Events().size(), 0u) << "nothing was opened";
  EXPECT_EQ(bench_.NewHandles(), 0);
}

}  // namespace
