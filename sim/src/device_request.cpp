#include "device_request.h"

#include <sim/device_tree.h>
#include <win/errors.h>
#include <sim/timing.h>
#include <sim/usb_trace.h>

#include <platform/clock.h>

#include <algorithm>
#include <cstring>

namespace sim {

Delivery DeliverControl(const Topology& topology, const DeviceSpec& spec, const ControlRequest& rq, bool dataIn,
                        BYTE* buffer, std::uint32_t requested, const std::vector<std::uint8_t>& out,
                        std::uint32_t timeoutMs) {
  // The instance id is only worth building for the trace.
  std::wstring id;
  if (UsbTraceEnabled()) {
    const DeviceTree tree = DeviceTree::From(topology);
    if (const DevNode* node = tree.Find(spec.devinst)) id = node->instanceId;
  }
  std::uint8_t setupBytes[8];
  const auto sb = rq.setup.Bytes();
  std::copy(sb.begin(), sb.end(), setupBytes);

  if (UsbBus::Get().ConsumeNotReady(spec)) {
    TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_NOT_READY);
    return {ERROR_NOT_READY};
  }
  FaultAction fault = UsbBus::Get().Fault(rq);
  using K = FaultAction::Kind;
  switch (fault.kind) {
    case K::kFailIoctl:
      TraceUsbRequest(id, setupBytes, nullptr, 0, fault.error);
      return {fault.error};
    case K::kUnplug:
      Topology::Update([&](Topology& tp) {
        if (DeviceSpec* d = tp.FindDevice(spec.name)) tp.Unplug(*d);
      });
      return {ERROR_DEVICE_NOT_CONNECTED};
    case K::kLatency:
      if (timeoutMs && fault.latencyMs > timeoutMs) {
        platform::Clock::SleepMs(timeoutMs);
        TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_SEM_TIMEOUT);
        return {ERROR_SEM_TIMEOUT};
      }
      platform::Clock::SleepMs(fault.latencyMs);
      break;
    case K::kUrbStatus:
      TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_GEN_FAILURE);
      return {0, fault.urbStatus, 0};
    default:
      break;
  }

  auto device = UsbBus::Get().Device(spec);
  std::vector<std::uint8_t> reply;
  const std::uint32_t status = device ? device->Control(rq.setup, out, reply) : usbd::kStallPid;
  std::uint32_t moved = 0;
  if (status == usbd::kSuccess) {
    if (dataIn) {
      moved = std::min<std::uint32_t>(static_cast<std::uint32_t>(reply.size()), requested);
      if (fault.kind == K::kForceLength) {
        // Never more than the caller's buffer; bytes beyond the reply read as zero.
        moved = std::min(fault.length, requested);
        reply.resize(std::max<size_t>(reply.size(), moved));
      }
      std::memcpy(buffer, reply.data(), moved);
    } else {
      moved = fault.kind == K::kForceLength ? std::min(fault.length, requested) : requested;
    }
  }
  // The data stage: what came in, or all that went out (even to a stall).
  if (Timing::On()) Timing::Transfer(dataIn ? moved : requested);
  const std::uint8_t* data = dataIn ? buffer : out.data();
  TraceUsbRequest(id, setupBytes, moved ? data : nullptr, moved, status == usbd::kSuccess ? 0 : ERROR_GEN_FAILURE);
  return {0, status, moved};
}

}  // namespace sim
