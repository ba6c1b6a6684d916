#include <sim/bench.h>
#include <sim/usb_device.h>

#include <algorithm>

#include <tv/vendor_constants.h>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Append(Bytes& b, std::initializer_list<unsigned> bytes) {
  for (unsigned v : bytes) b.push_back(static_cast<std::uint8_t>(v));
}

Bytes DeviceDescriptor(const DeviceSpec& s) {
  Bytes d;
  // Composite: class/subclass/protocol EF/02/01 (interface association).
  Append(d, {18, 0x01});
  Put16(d, 0x0200);
  Append(d, {0xEF, 0x02, 0x01, 64});
  Put16(d, s.vid);
  Put16(d, s.pid);
  Put16(d, s.rev);
  Append(d, {1, 2, s.serial.empty() ? 0u : 3u, 1});
  return d;
}

// Audio control interface 0 (with the maker's extension unit), one
// streaming interface, and for a camera a video control interface.
Bytes ConfigurationDescriptor(const DeviceSpec& s) {
  Bytes body;
  Append(body, {9, 0x04, kAudioControlInterface, 0, 0, 0x01, 0x01, 0, 0});
  Bytes cs;
  Append(cs, {12, 0x24, 0x02, 1, 0x01, 0x01, 0, 2, 0x03, 0x00, 0, 0});  // input terminal 1: USB streaming
  Append(cs, {15, 0x24, 0x08, kAudioExtensionUnitId});                  // extension unit
  Put16(cs, tv::kMakerVendorId);
  Append(cs, {1, 1, 2, 0x03, 0x00, 0, 1, 0xFF, 0});
  Append(cs, {9, 0x24, 0x03, 3, 0x01, 0x03, 0, kAudioExtensionUnitId, 0});  // output terminal 3: speaker
  const unsigned csTotal = 9 + static_cast<unsigned>(cs.size());
  Append(body, {9, 0x24, 0x01});
  Put16(body, 0x0100);
  Put16(body, csTotal);
  Append(body, {1, 1});
  body.insert(body.end(), cs.begin(), cs.end());
  Append(body, {9, 0x04, 1, 0, 0, 0x01, 0x02, 0, 0});
  Append(body, {9, 0x04, 1, 1, 1, 0x01, 0x02, 0, 0});
  Append(body, {7, 0x24, 0x01, 1, 1, 0x01, 0x00});
  Append(body, {11, 0x24, 0x02, 0x01, 2, 2, 16, 1, 0x80, 0xBB, 0x00});
  Append(body, {9, 0x05, 0x01, 0x09, 0xC0, 0x00, 1, 0, 0});
  Append(body, {7, 0x25, 0x01, 0x01, 0, 0, 0});
  unsigned interfaces = 2;
  if (s.camera) {
    Append(body, {9, 0x04, 2, 0, 0, 0x0E, 0x01, 0, 0});
    Append(body, {12, 0x24, 0x01, 0x00, 0x01, 12, 0, 0x00, 0x6C, 0xDC, 0x02, 0});
    interfaces = 3;
  }
  Bytes c;
  Append(c, {9, 0x02});
  Put16(c, 9 + static_cast<unsigned>(body.size()));
  Append(c, {interfaces, 1, 0, 0x80, 50});
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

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

std::vector<std::uint8_t> StringDescriptor(const std::wstring& text) {
  // The wire carries UTF-16LE whatever the host's wchar_t is.
  std::vector<std::uint16_t> units;
  for (wchar_t wc : text) {
    auto cp = static_cast<std::uint32_t>(wc);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  const size_t len = std::min<size_t>(2 + units.size() * sizeof(std::uint16_t), 254);
  Bytes d = {static_cast<std::uint8_t>(len), 0x03};
  for (size_t i = 0; 2 + 2 * i < len; ++i) Put16(d, units[i]);
  return d;
}

DescriptorSet BuildDescriptors(const DeviceSpec& spec) {
  DescriptorSet set;
  set.device = DeviceDescriptor(spec);
  set.configuration = ConfigurationDescriptor(spec);
  set.strings = {Wide(spec.manufacturer), Wide(spec.product)};
  if (!spec.serial.empty()) set.strings.push_back(Wide(spec.serial));
  return set;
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
    if ((setup.bmRequestType & 0x60) == 0) return Standard(setup, in);
    handler = handler_;
  }
  // Outside the lock: a chip model may take its time.
  if (!handler) return usbd::kStallPid;
  auto result = handler->Control(setup, out, in);
  if (in.size() > setup.wLength) in.resize(setup.wLength);
  return result == ControlHandler::Result::kAck ? usbd::kSuccess : usbd::kStallPid;
}

std::uint32_t UsbDevice::GetDescriptor(const SetupPacket& s, Bytes& in) {
  const unsigned type = s.wValue >> 8, index = s.wValue & 0xFF;
  if (type == 1 && index == 0) {
    in = descriptors_.device;
  } else if (type == 2 && index == 0) {
    in = descriptors_.configuration;
  } else if (type == 3 && index == 0) {
    in = {4, 0x03};
    Put16(in, descriptors_.langId);
  } else if (type == 3 && index <= descriptors_.strings.size()) {
    in = StringDescriptor(descriptors_.strings[index - 1]);
  } else {
    return usbd::kStallPid;
  }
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

struct UsbBus::Live {
  std::string key;
  std::uint32_t arrivals = 0;
  std::shared_ptr<UsbDevice> device;
  std::shared_ptr<ControlHandler> handler;  // set by a test or made by the chip factory
  bool explicitHandler = false;
  std::uint32_t notReadyArrival = 0;
  std::uint32_t notReadyLeft = 0;
};

UsbBus& UsbBus::Get() {
  static UsbBus* bus = new UsbBus;
  return *bus;
}

UsbBus::Live& UsbBus::Entry(const std::string& name) {
  // Keyed by bench too: a process may switch benches (tests do).
  const std::string key = Bench::Current().Folder().string() + "|" + name;
  for (auto& l : live_)
    if (l->key == key) return *l;
  live_.push_back(std::make_shared<Live>());
  live_.back()->key = key;
  return *live_.back();
}

std::shared_ptr<UsbDevice> UsbBus::Device(const DeviceSpec& spec) {
  if (!spec.plugged || !spec.devinst) return nullptr;
  std::lock_guard lock(mutex_);
  Live& l = Entry(spec.name);
  if (!l.device || l.arrivals != spec.arrivals) {
    l.device = std::make_shared<UsbDevice>(spec);
    l.arrivals = spec.arrivals;
    if (!l.explicitHandler) {
      l.handler = nullptr;
      for (auto& [chip, factory] : chips_)
        if (chip == spec.chip) l.handler = factory(spec);
    }
    l.device->SetHandler(l.handler);
  }
  return l.device;
}

void UsbBus::SetHandler(const std::string& device, std::shared_ptr<ControlHandler> handler) {
  std::lock_guard lock(mutex_);
  Live& l = Entry(device);
  l.handler = std::move(handler);
  l.explicitHandler = l.handler != nullptr;
  if (l.device) l.device->SetHandler(l.handler);
}

void UsbBus::RegisterChip(const std::string& chip, ChipFactory factory) {
  std::lock_guard lock(mutex_);
  chips_.emplace_back(chip, std::move(factory));
}

void UsbBus::SetFaultHook(const std::string& device, FaultHook hook) {
  std::lock_guard lock(mutex_);
  std::erase_if(hooks_, [&](const auto& h) { return h.first == device; });
  if (hook) hooks_.emplace_back(device, std::move(hook));
}

FaultAction UsbBus::Fault(const ControlRequest& request) {
  std::vector<FaultHook> hooks;
  {
    std::lock_guard lock(mutex_);
    for (auto& [device, hook] : hooks_)
      if (device.empty() || device == request.device) hooks.push_back(hook);
  }
  for (auto& hook : hooks) {
    FaultAction a = hook(request);
    if (a.kind != FaultAction::Kind::kNone) return a;
  }
  return {};
}

bool UsbBus::ConsumeNotReady(const DeviceSpec& spec) {
  if (!spec.notReady) return false;
  std::lock_guard lock(mutex_);
  Live& l = Entry(spec.name);
  if (l.notReadyArrival != spec.arrivals) {
    l.notReadyArrival = spec.arrivals;
    l.notReadyLeft = spec.notReady;
  }
  if (!l.notReadyLeft) return false;
  --l.notReadyLeft;
  return true;
}

void UsbBus::Reset() {
  std::lock_guard lock(mutex_);
  live_.clear();
  hooks_.clear();
}

}  // namespace sim
