// URB execution: the driver's USB stack on the device's default pipe.
#include "proxy_internal.h"

#include <sim/device_tree.h>
#include <sim/timing.h>
#include <sim/usb_trace.h>

#include <platform/clock.h>
#include <platform/run_account.h>

#include <algorithm>

namespace sim::proxy {

// Two results come out of a run. The return value says whether the I/O control itself worked,
// while the USB outcome is written into the URB at offset 4, so a stalled transfer still returns
// 0.
DWORD RunUrb(const Attachment& at, BYTE* urb, std::uint32_t timeoutMs, ProxyEvent& ev) {
  platform::account::NoteRequest();
  const std::shared_ptr<const Topology> topology = Topology::Current();
  const DeviceSpec* spec = topology->FindDevice(at.device);
  // A device that was unplugged and came back has another devinst, so an old attachment does not
  // reach the new arrival.
  if (!spec || !spec->plugged || spec->devinst != at.devinst) return ERROR_DEVICE_NOT_CONNECTED;

  std::uint16_t length = 0, function = 0;
  // The URB starts with its length at offset 0 and its function at offset 2, both 16 bits wide, in
  // either layout.
  std::memcpy(&length, urb, 2);
  std::memcpy(&function, urb + 2, 2);
  ev.urbLength = length;
  ev.urbFunction = function;
  const bool keep = KeepsEvents();  // the log's copies cost allocations per request
  // The length is the caller's claim, so the copy is made only when it equals one of the two known
  // sizes.
  if (keep && (length == kUrb64.size || length == kUrb32.size)) ev.urb.assign(urb, urb + length);
  const UrbLayout& L = KernelUrb();
  if (length != L.size) {
    // A URB of the other pointer width cannot be a valid one for this kernel.
    Write32(urb + 4, usbd::kInvalidParameter);
    ev.urbStatus = usbd::kInvalidParameter;
    return 0;
  }
  const std::uint32_t flags = static_cast<std::uint32_t>(Read(urb + L.flags, 4));
  const std::uint32_t bufferLength = static_cast<std::uint32_t>(Read(urb + L.length, 4));
  BYTE* buffer = reinterpret_cast<BYTE*>(static_cast<std::uintptr_t>(Read(urb + L.buffer, L.ptrWidth)));
  const BYTE* t = urb + L.tail;

  ControlRequest rq;
  rq.device = at.device;
  rq.urbFunction = function;
  rq.transferFlags = flags;
  const bool in = (flags & 1) != 0;
  // How many bytes the data stage may move. It stays at the buffer length except for control
  // transfers, where the setup packet can lower it.
  std::uint32_t requested = bufferLength;
  switch (function) {
    case kGetDescriptorFromDevice:
      // A standard device-to-host GET_DESCRIPTOR. The 16-bit fields are little-endian: t[2] = 0
      // and t[3] = 1 give wValue 0x0100. The length is capped so that the cast to 16 bits cannot
      // wrap.
      rq.setup = {0x80, 6, static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(bufferLength, 0xFFFF))};
      break;
    case kControlTransfer:
      rq.setup = {t[0], t[1], static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(t[7] << 8 | t[6])};
      // The smaller of the two limits wins: wLength 64 with an 18-byte buffer requests 18.
      requested = std::min<std::uint32_t>(rq.setup.wLength, bufferLength);
      break;
    case kVendorDevice:
    case kClassInterface:
      rq.reservedBits = t[0];
      // Builds bmRequestType from direction and function: a vendor request is 0xC0 in and 0x40
      // out, a class request to an interface is 0xA1 in and 0x21 out.
      rq.setup = {static_cast<std::uint8_t>((in ? 0x80 : 0) | (function == kVendorDevice ? 0x40 : 0x21)), t[1],
                  static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(bufferLength, 0xFFFF))};
      break;
    default:
      Write32(urb + 4, usbd::kInvalidUrbFunction);
      ev.urbStatus = usbd::kInvalidUrbFunction;
      return 0;
  }
  // A descriptor read is inbound whatever the transfer flags say.
  const bool dataIn = function == kGetDescriptorFromDevice || in;
  ev.transferFlags = flags;
  ev.reservedBits = rq.reservedBits;
  ev.setup = rq.setup;
  ev.requested = requested;
  // Tested after the event fields are filled, so the log shows what a refused request asked for.
  if ((requested && !buffer) || bufferLength > 0xFFFF) {
    Write32(urb + 4, usbd::kInvalidParameter);
    ev.urbStatus = usbd::kInvalidParameter;
    return 0;
  }
  std::vector<std::uint8_t> out;
  if (!dataIn && requested) out.assign(buffer, buffer + requested);
  if (keep) ev.outData = out;

  // The instance id is only worth building for the trace.
  std::wstring id;
  if (UsbTraceEnabled()) {
    const DeviceTree tree = DeviceTree::From(*topology);
    if (const DevNode* node = tree.Find(spec->devinst)) id = node->instanceId;
  }
  std::uint8_t setupBytes[8];
  const auto sb = rq.setup.Bytes();
  std::copy(sb.begin(), sb.end(), setupBytes);

  // Comes before the fault lookup, so a request turned away as not ready does not reach Fault.
  if (UsbBus::Get().ConsumeNotReady(*spec)) {
    TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_NOT_READY);
    return ERROR_NOT_READY;
  }
  FaultAction fault = UsbBus::Get().Fault(rq);
  using K = FaultAction::Kind;
  switch (fault.kind) {
    case K::kFailIoctl:
      TraceUsbRequest(id, setupBytes, nullptr, 0, fault.error);
      return fault.error;
    case K::kUnplug:
      // spec belongs to the snapshot taken at the start, so the device is looked up again by name
      // in the topology being changed.
      Topology::Update([&](Topology& tp) {
        if (DeviceSpec* d = tp.FindDevice(at.device)) tp.Unplug(*d);
      });
      return ERROR_DEVICE_NOT_CONNECTED;
    case K::kLatency:
      // A timeout of 0 means no limit. With latency 500 and timeout 200 the call sleeps 200 ms and
      // fails without the device seeing the request; with timeout 1000 it sleeps 500 ms and
      // carries on.
      if (timeoutMs && fault.latencyMs > timeoutMs) {
        platform::Clock::SleepMs(timeoutMs);
        TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_SEM_TIMEOUT);
        return ERROR_SEM_TIMEOUT;
      }
      platform::Clock::SleepMs(fault.latencyMs);
      break;
    case K::kUrbStatus:
      // Here the I/O control succeeds and the URB carries the failure, with a transferred length
      // of 0.
      Write32(urb + 4, fault.urbStatus);
      Write32(urb + L.length, 0);
      ev.urbStatus = fault.urbStatus;
      TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_GEN_FAILURE);
      return 0;
    // A forced length also passes through here; it is applied once the device has answered.
    default:
      break;
  }

  auto device = UsbBus::Get().Device(*spec);
  std::vector<std::uint8_t> reply;
  // With no device model behind the spec, the request ends as a stall.
  std::uint32_t status = device ? device->Control(rq.setup, out, reply) : usbd::kStallPid;
  std::uint32_t moved = 0;
  if (status == usbd::kSuccess) {
    if (dataIn) {
      // A reply longer than requested is cut: 18 bytes for a request of 9 moves 9.
      moved = std::min<std::uint32_t>(static_cast<std::uint32_t>(reply.size()), requested);
      if (fault.kind == K::kForceLength) {
        // Never more than the caller's buffer; bytes beyond the reply read as zero.
        moved = std::min(fault.length, requested);
        // Grows a short reply with zeros so that the copy below does not read past its end.
        reply.resize(std::max<size_t>(reply.size(), moved));
      }
      std::memcpy(buffer, reply.data(), moved);
    } else {
      moved = fault.kind == K::kForceLength ? std::min(fault.length, requested) : requested;
    }
  }
  // The data stage: what came in, or all that went out (even to a stall).
  if (Timing::On()) Timing::Transfer(dataIn ? moved : requested);
  Write32(urb + 4, status);
  // The length field is input and output: it held the buffer size and now holds the bytes moved,
  // which is 0 unless the transfer succeeded.
  Write32(urb + L.length, moved);
  ev.urbStatus = status;
  ev.moved = moved;
  const std::uint8_t* data = dataIn ? buffer : out.data();
  TraceUsbRequest(id, setupBytes, moved ? data : nullptr, moved, status == usbd::kSuccess ? 0 : ERROR_GEN_FAILURE);
  return 0;
}

}  // namespace sim::proxy
