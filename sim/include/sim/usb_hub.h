// The USB hubs and host controllers of the bench as their drivers answer I/O
// controls: a hub reports its ports from the topology (what is connected,
// the device descriptor, speed, open pipes, the driver key of the node behind
// each port) and forwards string-descriptor requests to the device on a
// port; a host controller names its root hub.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <platform/kobject.h>
#include <sim/proxy_driver.h>

namespace sim {

struct Topology;
class DeviceTree;

// An opened hub: a hub interface path, or "\\.\" and a hub's name.
class HubObject : public InterfaceObject {
 public:
  using InterfaceObject::InterfaceObject;
  DWORD IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) override;

 private:
  DWORD Answer(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned);
  DWORD ConnectorProperties(const Topology& t, const DeviceTree& tree, ULONG index, void* out,
                            DWORD outLen, DWORD& returned);
};

// An opened host-controller interface.
class HostControllerObject : public InterfaceObject {
 public:
  using InterfaceObject::InterfaceObject;
  DWORD IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) override;

 private:
  DWORD RootHubName(DWORD code, void* out, DWORD outLen, DWORD& returned);
};

// "\\.\" followed by a name a hub control gave (a hub interface path
// without its "\\?\"): the hub, or ERROR_FILE_NOT_FOUND.
std::shared_ptr<platform::KernelObject> OpenHubByName(std::wstring_view name, DWORD& error);

// Every hub and host-controller control this process sent, when the proxy
// driver keeps its log (test binaries): which node, which control, which port.
struct HubControlEvent {
  std::uint32_t devinst = 0;
  DWORD code = 0;
  std::uint32_t port = 0;  // the connection index; 0 for the node's own controls
  DWORD error = 0;
};
std::vector<HubControlEvent> HubControlLog();
void ClearHubControlLog();

}  // namespace sim
