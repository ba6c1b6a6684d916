// URB execution: the driver's USB stack on the device's default pipe.
#include "proxy_internal.h"

#include "device_request.h"

#include <platform/run_account.h>

#include <algorithm>

namespace sim::proxy {

DWORD RunUrb(const Attachment& at, BYTE* urb, std::uint32_t timeoutMs, ProxyEvent& ev) {
  platform::account::NoteRequest();
  const std::shared_ptr<const Topology> topology = Topology::Current();
  const DeviceSpec* spec = topology->FindDevice(at.device);
  if (!spec || !spec->plugged || spec->devinst != at.devinst) return ERROR_DEVICE_NOT_CONNECTED;

  std::uint16_t length = 0, function = 0;
  std::memcpy(&length, urb, 2);
  std::memcpy(&function, urb + 2, 2);
  ev.urbLength = length;
  ev.urbFunction = function;
  const bool keep = KeepsEvents();  // the log's copies cost allocations per request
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
  std::uint32_t requested = bufferLength;
  switch (function) {
    case kGetDescriptorFromDevice:
      rq.setup = {0x80, 6, static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(bufferLength, 0xFFFF))};
      break;
    case kControlTransfer:
      rq.setup = {t[0], t[1], static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(t[7] << 8 | t[6])};
      requested = std::min<std::uint32_t>(rq.setup.wLength, bufferLength);
      break;
    case kVendorDevice:
    case kClassInterface:
      rq.reservedBits = t[0];
      rq.setup = {static_cast<std::uint8_t>((in ? 0x80 : 0) | (function == kVendorDevice ? 0x40 : 0x21)), t[1],
                  static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(bufferLength, 0xFFFF))};
      break;
    default:
      Write32(urb + 4, usbd::kInvalidUrbFunction);
      ev.urbStatus = usbd::kInvalidUrbFunction;
      return 0;
  }
  const bool dataIn = function == kGetDescriptorFromDevice || in;
  ev.transferFlags = flags;
  ev.reservedBits = rq.reservedBits;
  ev.setup = rq.setup;
  ev.requested = requested;
  if ((requested && !buffer) || bufferLength > 0xFFFF) {
    Write32(urb + 4, usbd::kInvalidParameter);
    ev.urbStatus = usbd::kInvalidParameter;
    return 0;
  }
  std::vector<std::uint8_t> out;
  if (!dataIn && requested) out.assign(buffer, buffer + requested);
  if (keep) ev.outData = out;

  const Delivery d = DeliverControl(*topology, *spec, rq, dataIn, buffer, requested, out, timeoutMs);
  if (d.error) return d.error;
  Write32(urb + 4, d.status);
  Write32(urb + L.length, d.moved);
  ev.urbStatus = d.status;
  ev.moved = d.moved;
  return 0;
}

}  // namespace sim::proxy
