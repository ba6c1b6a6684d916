// A bench with a hub and two devices, the proxy driver running and opened
// into the transport, and a scripted chip side for class and vendor requests.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/proxy_driver.h"
#include "support/fixtures.h"

#include <platform/devices.h>
#include <tv/vendor_constants.h>
#include <sim/device_tree.h>
#include <sim/kernel_services.h>
#include <sim/proxy_driver.h>
#include <sim/usb_device.h>
#include <sim/usb_topology.h>

namespace tvtest {

// Answers each control request by calling the given function, so a test can script the chip with a
// lambda. The function must not be empty, as calling an empty std::function throws.
class ScriptedChip : public sim::ControlHandler {
 public:
  using Fn = std::function<Result(const sim::SetupPacket&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&)>;
  explicit ScriptedChip(Fn fn) : fn_(std::move(fn)) {}
  Result Control(const sim::SetupPacket& s, const std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& in) override {
    return fn_(s, out, in);
  }

 private:
  Fn fn_;
};

// Turns hex text into bytes: "12 01" gives 0x12, 0x01. Blanks and newlines may stand between pairs
// but not inside one. Digits must come in pairs, because the pointer moves on by two and a lone
// last digit would carry it past the terminator.
inline std::vector<std::uint8_t> HexBytes(const char* text) {
  std::vector<std::uint8_t> v;
  for (const char* p = text; *p;) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    v.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return v;
}

class ProxyBench {
 public:
  ProxyBench() {
    sim::Topology::Update([](sim::Topology& t) {
      t = sim::Topology::Bare();
      t.AddHub("hub1", "xhci0", 1);
      // Device "a" sits on port 1 and "b" on port 2, otherwise alike, so tests tell them apart by
      // name or location.
      for (int port : {1, 2}) {
        sim::DeviceSpec d;
        d.name = port == 1 ? "a" : "b";
        d.parent = "hub1";
        d.port = port;
        d.vid = tv::kMakerVendorId;
        d.pid = tv::kDefaultProductId;
        d.rev = tv::kDefaultRevision;
        t.AddDevice(d);
      }
    });
    sim::SetKernelServiceRunning(sim::kProxyServiceName, true);
    DWORD error = 0;
    driver_ = platform::InsertHandle(platform::OpenDeviceObject(L"\\\\.\\ZelUpx", 0, 0, error));
    // Puts the handle straight into the library's global record, so transport calls work without
    // ZvProxy_Open and its installation. Only one such bench should exist at a time.
    g_ZvProxy.hDevice = driver_;
    g_bWow64 = TRUE;
    sim::ProxyDriver::Get().Reset();
  }
  ~ProxyBench() {
    // The global is cleared before its handle is closed, so the library isn't left with a stale
    // one. Interface handles go before the driver handle.
    g_ZvProxy.hDevice = nullptr;
    for (HANDLE h : handles_) CloseHandle(h);
    CloseHandle(driver_);
    sim::UsbBus::Get().Reset();
    sim::ProxyDriver::Get().Reset();
    sim::SetKernelServiceRunning(sim::kProxyServiceName, false);
  }
  ProxyBench(const ProxyBench&) = delete;
  ProxyBench& operator=(const ProxyBench&) = delete;

  static std::wstring InterfacePath(const std::string& device, const wchar_t* guid = sim::guids::kKsAudio) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      if (n.device == device)
        for (const auto& i : n.interfaces)
          if (i.classGuid == guid) return i.path;
    return L"";
  }
  // The bench owns the handle and closes it in its destructor, so callers must not close it. A
  // null handle is returned but not stored.
  HANDLE OpenInterface(const std::string& device, const wchar_t* guid = sim::guids::kKsAudio) {
    DWORD error = 0;
    HANDLE h = platform::InsertHandle(platform::OpenDeviceObject(InterfacePath(device, guid), 0, 0, error));
    if (h) handles_.push_back(h);
    return h;
  }
  ZvProxyToken Attach(const std::string& device) {
    ZvProxyToken t{};
    ZvProxy_Attach(3, OpenInterface(device), &t);
    // Drops the events of attaching, so that Events() starts with what the test does next.
    sim::ProxyDriver::Get().ClearEvents();
    return t;
  }
  // The bus holds the function beyond this call, so whatever it captures by reference must live as
  // long as requests can arrive.
  static void Script(const std::string& device, ScriptedChip::Fn fn) {
    sim::UsbBus::Get().SetHandler(device, std::make_shared<ScriptedChip>(std::move(fn)));
  }
  static std::vector<sim::ProxyEvent> Events() { return sim::ProxyDriver::Get().Events(); }

  HANDLE Driver() const { return driver_; }

 private:
  // Declared first, so it is built before the constructor body changes the topology and destroyed
  // after everything else.
  FreshBench bench_;
  HANDLE driver_ = nullptr;
  std::vector<HANDLE> handles_;
};

}  // namespace tvtest
