// The one way a control request reaches a present device, whichever path
// carries it (the proxy driver's URBs, a hub's descriptor request): the
// device's not-ready window, the bench's fault hook, the device itself, the
// timing model and the USB trace.
#pragma once
#include <cstdint>
#include <vector>

#include <sim/usb_device.h>
#include <sim/usb_topology.h>
#include <win/types.h>

namespace sim {

struct Delivery {
  DWORD error = 0;                  // the I/O control fails with it (nothing else is valid then)
  std::uint32_t status = usbd::kSuccess;  // the USBD status of a request that ran
  std::uint32_t moved = 0;
};

// IN data goes to buffer (at most `requested` bytes); OUT data is `out`.
Delivery DeliverControl(const Topology& topology, const DeviceSpec& spec, const ControlRequest& rq, bool dataIn,
                        BYTE* buffer, std::uint32_t requested, const std::vector<std::uint8_t>& out,
                        std::uint32_t timeoutMs);

}  // namespace sim
