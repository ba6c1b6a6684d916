// Benches for the device open and list operations: two hubs on one
// controller, maker devices placed on their ports, the device library
// started, the flow object built by the factory, a settings text, and the
// fast clock (every failed open costs 128 ms of it).
#pragma once
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/resources.h>
#include <tv/vendor_constants.h>
#include <win/console.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/SpiFlash.h"
#include "support/fixtures.h"

#include <sim/bench_multi.h>
#include <sim/chip_boot.h>
#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/proxy_driver.h>
#include <sim/usb_topology.h>

namespace flowtest {

// VID/PID pairs of the built-in list (manifest.def): two switched on, one off.
inline constexpr WORD kListedPid = tv::kDefaultProductId;  // 5E31, on
inline constexpr WORD kListedPid2 = 0x1100;                // on
inline constexpr WORD kOffPid = 0x11F2;                    // "//" in the list
inline constexpr WORD kUnlistedPid = 0x7777;
inline constexpr WORD kRev = 0x0100;

// The command-line object as the flows see it.
class FakeParseArg : public CParseArgSurface {
 public:
  void SetHubLocation(DWORD port, DWORD hub) override {
    this->port = port;
    this->hub = hub;
  }
  void PrintMessage(const CString& text) override { printed += std::wstring(text.GetString()); }
  DWORD port = 0, hub = 0;
  std::wstring printed;
};

class DevBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfigGlobals();
    g_pConfigFile = new CIniFile(CString());
    DeleteICTypeTables();
    g_nIniType = 0;
    g_nMemoryType = 0;
    sim::InstallChipModel();
    sim::Topology::Update([](sim::Topology& t) {
      t = sim::Topology::Bare();
      t.AddHub("hub1", "xhci0", 1);
      t.AddHub("hub2", "xhci0", 2);
    });
    ASSERT_TRUE(ZvCam_Init(0, 0));
    CreateDevFlow();
    ASSERT_NE(g_pDevFlow, nullptr);
  }
  void TearDown() override {
    DeleteDevFlow(0);
    ZvCam_Uninit();
    sim::ChipFaults::Clear();
    sim::ChipResets::Clear();
    DeleteICTypeTables();
    ResetConfigGlobals();
    platform::resources::Reset();
    g_pParseArg = nullptr;
    g_bCmdLineMode = 0;
    g_nLastStatus = 0;
    g_nMemoryType = 0;
  }

  static void Settings(const wchar_t* text) {
    g_pConfigFile->LoadFromText(CString(L"[Tarvolin Config]\r\n") + text);
  }
  static void Plug(const std::string& name, const std::string& hub, int port, WORD pid, WORD rev = kRev) {
    sim::Topology::Update([&](sim::Topology& t) { t.AddDevice(sim::MakerDeviceAt(name, hub, port, pid, rev)); });
  }
  static void Unplug(const std::string& name) {
    sim::Topology::Update([&](sim::Topology& t) { t.Unplug(*t.FindDevice(name)); });
  }
  // Leaves and comes back, at another port when one is given.
  static void Move(const std::string& name, int port) {
    sim::Topology::Update([&](sim::Topology& t) {
      sim::DeviceSpec& d = *t.FindDevice(name);
      t.Unplug(d);
      d.port = port;
      t.Plug(d);
    });
  }
  static void Reenumerate(const std::string& name) {
    sim::Topology::Update([&](sim::Topology& t) { t.Reenumerate(*t.FindDevice(name)); });
  }
  static sim::DeviceSpec Spec(const std::string& name) { return *sim::Topology::Load().FindDevice(name); }
  // (port, hub device instance) as the hub query reports them.
  static std::pair<DWORD, DWORD> Place(const std::string& name) {
    const sim::Topology t = sim::Topology::Load();
    const sim::DeviceSpec& d = *t.FindDevice(name);
    return {static_cast<DWORD>(d.port), t.FindHub(d.parent)->devinst};
  }
  static std::wstring Text(WORD pid, WORD rev = kRev) {
    CString s;
    s.Format(L"VID_%04X&PID_%04X&REV_%04X", tv::kMakerVendorId, pid, rev);
    return s.GetString();
  }
  static size_t ProxyEvents() { return sim::ProxyDriver::Get().Events().size(); }

  tvtest::FreshBench bench_;
  platform::ScopedClockScale fast_{100};
  win::console::Capture out_;
};

}  // namespace flowtest
