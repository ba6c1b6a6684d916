// A fresh default bench for the base-layer scenarios: one device of the
// default chip, the proxy driver started through the device library, the
// fast platform clock, and a flow object that opens the device.
#pragma once
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <tv/vendor_constants.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/FlashInfo.h"
#include "flows/ResetOption.h"
#include "support/fixtures.h"

#include <win/console.h>

#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/proxy_driver.h>
#include <sim/usb_topology.h>

namespace flowtest {

inline constexpr double kFastClock = 100;

class FlowBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfigGlobals();
    g_pConfigFile = new CIniFile(CString());
    sim::InstallChipModel();
    sim::Topology::Update([](sim::Topology&) {});  // the default machine: one device
    ASSERT_TRUE(ZvCam_Init(0, 0)) << "the device library starts on the bench";
    g_nMemoryType = 0;
    g_dwResetOption = kResetOptInitial;
  }
  void TearDown() override {
    ZvCam_Uninit();
    ResetConfigGlobals();
    sim::ChipFaults::Clear();
    sim::ChipResets::Clear();
    g_nMemoryType = 0;
    g_dwResetOption = kResetOptInitial;
  }
  // Before the device's first request: what chip it is.
  static void UseChip(const std::string& chip) {
    sim::Topology::Update([&](sim::Topology& t) { t.devices.front().chip = chip; });
  }
  static std::shared_ptr<sim::ChipModel> Chip() { return sim::FindChipModel(DeviceName()); }
  // Vendor requests on the wire since the last clear: (request type, request, OUT data).
  struct Request {
    BYTE type, request;
    std::vector<BYTE> out;
  };
  static std::vector<Request> VendorRequests() {
    std::vector<Request> r;
    for (const auto& e : sim::ProxyDriver::Get().Events())
      if ((e.setup.bmRequestType & 0x60) == 0x40) r.push_back({e.setup.bmRequestType, e.setup.bRequest, e.outData});
    return r;
  }
  static std::string DeviceName() {
    std::string name;
    sim::Topology::Update([&](sim::Topology& t) {
      if (!t.devices.empty()) name = t.devices.front().name;
    });
    return name;
  }

  tvtest::FreshBench bench_;
  win::console::Capture quiet_;  // the device library's lines
  platform::ScopedClockScale fast_{kFastClock};
  CSPIFlashInfo_USB flow_;
};

}  // namespace flowtest
