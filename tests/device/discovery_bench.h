// Benches built for discovery: a topology of our choosing, the proxy driver
// running, the chip model answering, places as location paths.
#pragma once
#include <functional>
#include <string>

#include "device/ZvCamDevice.h"
#include "proxy_bench.h"

#include <platform/clock.h>
#include <platform/kobject.h>
#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <sim/setup_faults.h>

namespace tvtest {

inline sim::DeviceSpec MakerDevice(const std::string& name, const std::string& parent, int port) {
  sim::DeviceSpec d;
  d.name = name;
  d.parent = parent;
  d.port = port;
  d.vid = tv::kMakerVendorId;
  d.pid = tv::kDefaultProductId;
  d.rev = tv::kDefaultRevision;
  return d;
}

class DiscoveryBench {
 public:
  explicit DiscoveryBench(const std::function<void(sim::Topology&)>& build) : fast_(100) {
    sim::InstallChipModel();
    sim::Topology::Update([&](sim::Topology& t) {
      t = sim::Topology::Bare();
      build(t);
    });
    sim::SetupFaults::Reset();
    sim::ProxyDriver::Get().ClearEvents();
    g_bVistaOrLater = TRUE;
    handles_ = platform::OpenHandleCount();
  }
  ~DiscoveryBench() {
    sim::SetupFaults::Reset();
    sim::ChipFaults::Clear();
  }
  // Handles opened since the bench was made.
  long NewHandles() const { return static_cast<long>(platform::OpenHandleCount()) - static_cast<long>(handles_); }
  static size_t Attachments() { return sim::ProxyDriver::Get().Attachments(); }

  // The node of a device: its function (MI_00) or the USB device itself.
  static DEVINST Node(const std::string& device, bool function) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    for (const auto& n : tree.Nodes())
      if (n.device == device && n.isFunction == function && n.instanceId.find(L"MI_02") == std::wstring::npos)
        return n.devinst;
    return 0;
  }
  static std::wstring Location(DEVINST devInst) {
    const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
    const sim::DevNode* n = tree.Find(devInst);
    return n && !n->locationPaths.empty() ? n->locationPaths[0] : L"";
  }

 private:
  ProxyBench proxy_;
  platform::ScopedClockScale fast_;
  size_t handles_ = 0;
};

}  // namespace tvtest
