/*
 * Answers USB control transfers for one simulated device. Control splits them by request type:
 * standard requests are served from descriptors built once in the constructor and from the stored
 * configuration value, the others go to the handler set with SetHandler. Replies are cut to the
 * wLength the host asked for, and a request with no answer comes back as a stall. mutex_ guards
 * handler_ and configuration_.
 */
#include <sim/usb_device.h>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

// Lays the fields out in the eight-byte wire order, low byte first: a wValue of 0x0302 becomes 02
// 03.
std::array<std::uint8_t, 8> SetupPacket::Bytes() const {
  return {bmRequestType,
          bRequest,
          static_cast<std::uint8_t>(wValue & 0xFF),
          static_cast<std::uint8_t>(wValue >> 8),
          static_cast<std::uint8_t>(wIndex & 0xFF),
          static_cast<std::uint8_t>(wIndex >> 8),
          static_cast<std::uint8_t>(wLength & 0xFF),
          static_cast<std::uint8_t>(wLength >> 8)};
}

UsbDevice::UsbDevice(const DeviceSpec& spec) : name_(spec.name), descriptors_(BuildDescriptors(spec)) {}

void UsbDevice::SetHandler(std::shared_ptr<ControlHandler> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::uint32_t UsbDevice::Control(const SetupPacket& setup, const Bytes& out, Bytes& in) {
  in.clear();
  std::shared_ptr<ControlHandler> handler;
  {
    std::lock_guard lock(mutex_);
    // Bits 5 and 6 hold the request type, and zero means standard. Standard runs under this lock
    // because it reads and writes configuration_.
    if ((setup.bmRequestType & 0x60) == 0) return Standard(setup, in);
    // The copied pointer keeps the handler alive through the call below even if SetHandler
    // replaces it meanwhile.
    handler = handler_;
  }
  // Outside the lock: a chip model may take its time.
  if (!handler) return usbd::kStallPid;
  auto result = handler->Control(setup, out, in);
  if (in.size() > setup.wLength) in.resize(setup.wLength);
  return result == ControlHandler::Result::kAck ? usbd::kSuccess : usbd::kStallPid;
}

std::uint32_t UsbDevice::GetDescriptor(const SetupPacket& s, Bytes& in) {
  // A wValue of 0x0302 asks for type 3, index 2, which is strings[1]: index 0 is taken by the
  // language list.
  const unsigned type = s.wValue >> 8, index = s.wValue & 0xFF;
  if (type == 1 && index == 0) {
    in = descriptors_.device;
  } else if (type == 2 && index == 0) {
    in = descriptors_.configuration;
  } else if (type == 3 && index == 0) {
    in = {4, 0x03};
    Put16(in, descriptors_.langId);
  } else if (type == 3 && index <= descriptors_.strings.size()) {
    // Its strings exist in the one language its table lists.
    if (s.wIndex != descriptors_.langId) return usbd::kStallPid;
    in = StringDescriptor(descriptors_.strings[index - 1]);
  } else {
    return usbd::kStallPid;
  }
  // Cutting is not an error: a host that asks for 9 bytes of a longer configuration gets the first
  // 9 and success.
  if (in.size() > s.wLength) in.resize(s.wLength);
  return usbd::kSuccess;
}

std::uint32_t UsbDevice::Standard(const SetupPacket& s, Bytes& in) {
  enum : std::uint8_t { kGetStatus = 0, kClearFeature = 1, kSetFeature = 3, kGetDescriptor = 6, kGetConfiguration = 8,
                        kSetConfiguration = 9, kGetInterface = 10, kSetInterface = 11 };
  switch (s.bRequest) {
    case kGetDescriptor:
      return s.In() ? GetDescriptor(s, in) : usbd::kStallPid;
    case kGetStatus:
      in = {0, 0};
      break;
    case kGetConfiguration:
      in = {configuration_};
      break;
    case kGetInterface:
      in = {0};
      break;
    case kSetConfiguration:
      // Configuration 1 is the only one; 0 puts the device back to unconfigured.
      if (s.wValue > 1) return usbd::kStallPid;
      configuration_ = static_cast<std::uint8_t>(s.wValue);
      return usbd::kSuccess;
    case kClearFeature:
    case kSetFeature:
    case kSetInterface:
      return usbd::kSuccess;
    default:
      return usbd::kStallPid;
  }
  if (in.size() > s.wLength) in.resize(s.wLength);
  return usbd::kSuccess;
}

}  // namespace sim
