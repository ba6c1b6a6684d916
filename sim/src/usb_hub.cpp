// Hubs and host controllers answering the USB stack's I/O controls from the
// topology and the device tree.
#include <sim/usb_hub.h>

#include <sim/device_tree.h>
#include <sim/setup_faults.h>
#include <win/usbioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwctype>
#include <mutex>

#include "device_request.h"
#include "proxy_internal.h"

namespace sim {
namespace {

constexpr wchar_t kInterfacePrefix[] = L"\\\\?\\";
constexpr std::uint32_t kHubRequestTimeoutMs = 5000;

std::mutex g_logMutex;
std::vector<HubControlEvent> g_log;

// Hands error back unchanged, so callers can return the call directly. The request has been
// answered by the time its error is passed in, so g_logMutex is not held while it runs, and
// entries stand in order of completion.
DWORD Logged(std::uint32_t devinst, DWORD code, std::uint32_t port, DWORD error) {
  if (proxy::KeepsEvents()) {
    std::lock_guard lock(g_logMutex);
    g_log.push_back({devinst, code, port, error});
  }
  return error;
}

// A hub as its ports see it: the root hub of a controller or an external hub.
struct HubView {
  std::string name;
  int ports = 0;
  bool noExtendedInfo = false;
};

// Copies the hub's data, so v does not depend on t afterwards. A root hub has no record of its
// own: its devinst is the controller's plus one, the second of the two numbers AddController
// reserves. With a controller at 10, devinst 11 finds the root hub.
bool FindHub(const Topology& t, std::uint32_t devinst, HubView& v) {
  for (const auto& c : t.controllers)
    if (c.devinst + 1 == devinst) {
      v = {c.name, c.ports, c.noExtendedInfo};
      return true;
    }
  for (const auto& h : t.hubs)
    if (h.devinst == devinst) {
      v = {h.name, h.ports, h.noExtendedInfo};
      return true;
    }
  return false;
}

// What sits on a port; both null for an empty one.
struct PortContent {
  // Both pointers lead into the Topology given to OnPort and are valid only while the caller holds
  // that snapshot.
  const DeviceSpec* device = nullptr;
  const HubSpec* hub = nullptr;
  std::uint32_t Devinst() const { return device ? device->devinst : hub ? hub->devinst : 0; }
};

// Matches by parent name and port number. A device that is unplugged or has no devinst counts as
// absent, so its port reads as empty. Should several entries of one kind claim a port, the last in
// the list is returned.
PortContent OnPort(const Topology& t, const std::string& hub, int port) {
  PortContent c;
  for (const auto& h : t.hubs)
    if (h.parent == hub && h.port == port) c.hub = &h;
  for (const auto& d : t.devices)
    if (d.parent == hub && d.port == port && d.plugged && d.devinst) c.device = &d;
  return c;
}

// A name into a UTF-16 field after a fixed header: the whole reply when it
// fits, else the header with the length the name needs.
DWORD PutName(const std::wstring& name, size_t header, size_t lengthAt, void* out, DWORD outLen, DWORD& returned) {
  // One UTF-16 unit behind the header is exactly what an empty name needs, so an empty name fits
  // whenever this check passes.
  const size_t minimum = header + sizeof(char16_t);
  if (!out || outLen < minimum) return ERROR_INSUFFICIENT_BUFFER;
  // Counts header, name and terminator. With an 8-byte header a three-letter name needs 8 + 4 * 2
  // = 16 bytes; a 10-byte buffer then gets the length 16, a zeroed name and returned = 10.
  const ULONG actual = static_cast<ULONG>(header + (name.size() + 1) * sizeof(char16_t));
  auto* b = static_cast<BYTE*>(out);
  std::memcpy(b + lengthAt, &actual, sizeof actual);
  std::memset(b + header, 0, outLen - header);
  // Too little room still counts as success: the caller reads the length and can ask again with a
  // larger buffer.
  if (outLen < actual) {
    returned = static_cast<DWORD>(minimum);
    return 0;
  }
  // Goes unit by unit because wchar_t can be wider than the two-byte units of the reply. The
  // memset above has already supplied the terminator.
  for (size_t i = 0; i < name.size(); ++i) {
    const auto u = static_cast<char16_t>(name[i]);
    std::memcpy(b + header + i * sizeof u, &u, sizeof u);
  }
  returned = actual;
  return 0;
}

// std::size counts the terminating null, hence the minus one: four characters are dropped.
// OpenHubByName puts them back.
std::wstring WithoutPrefix(const std::wstring& path) {
  return path.starts_with(kInterfacePrefix) ? path.substr(std::size(kInterfacePrefix) - 1) : path;
}

// Empty when the node is missing or has no hub interface; PutName turns that into a successful
// reply with an empty name.
std::wstring HubInterfaceName(const DeviceTree& tree, std::uint32_t devinst) {
  const DevNode* n = tree.Find(devinst);
  if (!n) return L"";
  for (const auto& i : n->interfaces)
    if (EqualsNoCase(i.classGuid, guids::kUsbHub)) return WithoutPrefix(i.path);
  return L"";
}

// Applies the configured fault to the real key: kOtherCase returns it in upper case, kUnknown
// ignores it and returns a fixed key under the USB class. Otherwise the key passes through as it
// is.
std::wstring ReportedDriverKey(std::wstring key) {
  switch (SetupFaults::Get().driverKeyReply) {
    case SetupFaults::DriverKeyReply::kOtherCase:
      for (auto& c : key) c = static_cast<wchar_t>(std::towupper(c));
      return key;
    case SetupFaults::DriverKeyReply::kUnknown:
      return std::wstring(guids::kClassUsb) + L"\\9999";
    default:
      return key;
  }
}

USB_DEVICE_DESCRIPTOR HubDescriptorOf(const HubSpec& h) {
  USB_DEVICE_DESCRIPTOR d{};
  d.bLength = sizeof d;
  d.bDescriptorType = 1;
  d.bcdUSB = 0x0200;
  d.bDeviceClass = 0x09;
  d.bMaxPacketSize0 = 64;
  d.idVendor = h.vid;
  d.idProduct = h.pid;
  d.bcdDevice = 0x0100;
  d.bNumConfigurations = 1;
  return d;
}

// The _EX layout; the plain one differs only in its speed byte.
DWORD ConnectionInformation(const Topology& t, const HubView& hub, bool extended, void* out, DWORD outLen,
                            DWORD& returned) {
  constexpr size_t kHeader = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
  if (!out || outLen < kHeader) return ERROR_INSUFFICIENT_BUFFER;
  // Such a hub refuses only the _EX code; the plain one still answers.
  if (extended && hub.noExtendedInfo) return ERROR_INVALID_FUNCTION;
  USB_NODE_CONNECTION_INFORMATION_EX info{};
  // The port number is read from out, where Answer has already copied the input.
  std::memcpy(&info.ConnectionIndex, out, sizeof info.ConnectionIndex);
  const int port = static_cast<int>(info.ConnectionIndex);
  if (port < 1 || port > hub.ports) return ERROR_INVALID_PARAMETER;
  const PortContent c = OnPort(t, hub.name, port);
  std::vector<DeviceSpec::Pipe> pipes;
  std::uint8_t speed = UsbFullSpeed;
  if (c.device) {
    info.ConnectionStatus = c.device->connectionStatus;
    // In any other status the reply carries that status alone, with descriptor, address and pipe
    // count left at zero.
    if (info.ConnectionStatus == DeviceConnected) {
      const auto d = BuildDescriptors(*c.device).device;
      std::memcpy(&info.DeviceDescriptor, d.data(), std::min(d.size(), sizeof info.DeviceDescriptor));
      info.CurrentConfigurationValue = 1;
      // Maps a devinst into the USB address range 1 to 127: 126 gives 127, and 127 wraps to 1.
      info.DeviceAddress = static_cast<USHORT>(c.device->devinst % 127 + 1);
      pipes = c.device->pipes;
      speed = c.device->speed;
    }
  } else if (c.hub) {
    info.ConnectionStatus = DeviceConnected;
    info.DeviceDescriptor = HubDescriptorOf(*c.hub);
    info.CurrentConfigurationValue = 1;
    info.DeviceIsHub = 1;
    info.DeviceAddress = static_cast<USHORT>(c.hub->devinst % 127 + 1);
    pipes = {{0x81, 0x03}};  // the status-change endpoint
    speed = UsbHighSpeed;
  }
  // The plain layout has a low-speed flag in this byte, so full and high speed both read 0 there.
  info.Speed = extended ? speed : (speed == UsbLowSpeed ? 1 : 0);
  // The entries copied are limited by the pipes present, the maximum and the room left in out,
  // while NumberOfOpenPipes gives the full count. Five pipes with room for two yield a count of 5
  // and two entries.
  const size_t fit = std::min<size_t>({pipes.size(), USB_MAX_OPEN_PIPES, (outLen - kHeader) / sizeof(USB_PIPE_INFO)});
  info.NumberOfOpenPipes = static_cast<ULONG>(pipes.size());
  for (size_t i = 0; i < fit; ++i) {
    auto& e = info.PipeList[i].EndpointDescriptor;
    e.bLength = sizeof e;
    e.bDescriptorType = 5;
    e.bEndpointAddress = pipes[i].address;
    e.bmAttributes = pipes[i].attributes;
    // The low two bits hold the transfer type, and 1 is isochronous: those endpoints get 192
    // bytes, the others 8.
    e.wMaxPacketSize = (pipes[i].attributes & 3) == 1 ? 192 : 8;
    e.bInterval = 1;
  }
  returned = static_cast<DWORD>(kHeader + fit * sizeof(USB_PIPE_INFO));
  std::memcpy(out, &info, returned);
  return 0;
}

// Needs out to hold the request already and to be at least one header long. Answer checks the
// length before calling; without that, outLen - kHeader would wrap around.
DWORD StringThroughPort(const Topology& t, const PortContent& c, void* out, DWORD outLen, DWORD& returned) {
  constexpr DWORD kHeader = sizeof(USB_DESCRIPTOR_REQUEST);
  if (!c.device || c.device->connectionStatus != DeviceConnected) return ERROR_DEVICE_NOT_CONNECTED;
  USB_DESCRIPTOR_REQUEST rqIn;
  std::memcpy(&rqIn, out, sizeof rqIn);
  ControlRequest rq;
  rq.device = c.device->name;
  // Only wValue, wIndex and wLength come from the caller. The length is clamped to the room behind
  // the header because the reply is written there in place: with 40 bytes of room, a request for
  // 255 asks the device for 40.
  rq.setup = {0x80, USB_REQUEST_GET_DESCRIPTOR, rqIn.SetupPacket.wValue, rqIn.SetupPacket.wIndex,
              static_cast<std::uint16_t>(std::min<DWORD>(rqIn.SetupPacket.wLength, outLen - kHeader))};
  BYTE* data = static_cast<BYTE*>(out) + kHeader;
  const Delivery d = DeliverControl(t, *c.device, rq, true, data, rq.setup.wLength, {}, kHubRequestTimeoutMs);
  // A delivery error is passed on as it is; a transfer that was delivered but did not succeed,
  // such as a stall, becomes ERROR_GEN_FAILURE.
  if (d.error) return d.error;
  if (d.status != usbd::kSuccess) return ERROR_GEN_FAILURE;
  returned = kHeader + d.moved;
  using R = SetupFaults::StringReply;
  // These faults spoil a reply that has already succeeded. kOddLength sets the low bit of the
  // length byte, turning 18 into 19; kWrongType overwrites the descriptor type; kShortCount
  // reports one byte less than was moved.
  switch (SetupFaults::Get().stringReply) {
    case R::kOddLength:
      if (d.moved) data[0] = static_cast<BYTE>(data[0] | 1);
      break;
    case R::kWrongType:
      if (d.moved > 1) data[1] = 2;
      break;
    case R::kShortCount:
      if (d.moved) returned -= 1;
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

// A root-hub port's companion (on the same root hub here), named by the hub.
DWORD HubObject::ConnectorProperties(const Topology& t, const DeviceTree& tree, ULONG index, void* out, DWORD outLen,
                                     DWORD& returned) {
  // Stays 0 for an external hub or an unpaired port; the reply then has an empty hub name and
  // companion port 0.
  int companion = 0;
  for (const auto& c : t.controllers)
    if (c.devinst + 1 == Devinst()) companion = c.CompanionOf(static_cast<int>(index));
  const std::wstring name = companion ? HubInterfaceName(tree, Devinst()) : L"";
  // Has to run before the writes below: its size check covers the fixed fields in front of the
  // name, and it fails before a short buffer is touched.
  if (DWORD e = PutName(name, offsetof(USB_PORT_CONNECTOR_PROPERTIES, CompanionHubSymbolicLinkName),
                        offsetof(USB_PORT_CONNECTOR_PROPERTIES, ActualLength), out, outLen, returned))
    return e;
  auto* b = static_cast<BYTE*>(out);
  const ULONG properties = USB_PORT_IS_USER_CONNECTABLE;
  const USHORT port = static_cast<USHORT>(companion);
  std::memcpy(b + offsetof(USB_PORT_CONNECTOR_PROPERTIES, UsbPortProperties), &properties, sizeof properties);
  std::memset(b + offsetof(USB_PORT_CONNECTOR_PROPERTIES, CompanionIndex), 0, sizeof(USHORT));
  std::memcpy(b + offsetof(USB_PORT_CONNECTOR_PROPERTIES, CompanionPortNumber), &port, sizeof port);
  return 0;
}

DWORD HubObject::IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) {
  ULONG index = 0;
  // Read before Answer runs, because in and out may be one buffer that the reply overwrites. Node
  // information concerns the hub as a whole, so it is logged with port 0.
  if (in && inLen >= sizeof index && code != IOCTL_USB_GET_NODE_INFORMATION) std::memcpy(&index, in, sizeof index);
  return Logged(Devinst(), code, index, Answer(code, in, inLen, out, outLen, returned));
}

DWORD HubObject::Answer(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) {
  returned = 0;
  // One snapshot serves the whole request, so hub, ports and device tree agree even if the
  // topology is replaced meanwhile. Holding it also keeps the pointers in PortContent valid.
  const std::shared_ptr<const Topology> t = Topology::Current();
  HubView hub;
  if (!FindHub(*t, Devinst(), hub)) return ERROR_DEVICE_NOT_CONNECTED;
  // Buffered controls: one system buffer, so the input is already in out.
  if (in && out && in != out) std::memmove(out, in, std::min(inLen, outLen));
  ULONG index = 0;
  if (in && inLen >= sizeof index) std::memcpy(&index, in, sizeof index);
  // An injected error takes precedence over the code, size and port checks below, but not over the
  // missing hub above.
  if (DWORD e = SetupFaults::Get().HubControlError(Devinst(), code, static_cast<int>(index))) return e;
  switch (code) {
    case IOCTL_USB_GET_NODE_INFORMATION: {
      if (!out || outLen < sizeof(USB_NODE_INFORMATION)) return ERROR_INSUFFICIENT_BUFFER;
      USB_NODE_INFORMATION info{};
      auto& d = info.HubInformation.HubDescriptor;
      d.bDescriptorLength = 9;
      d.bDescriptorType = 0x29;
      d.bNumberOfPorts = static_cast<UCHAR>(hub.ports);
      std::memcpy(out, &info, sizeof info);
      returned = sizeof info;
      return 0;
    }
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX:
    case IOCTL_USB_GET_NODE_CONNECTION_INFORMATION:
      if (inLen < sizeof index) return ERROR_INSUFFICIENT_BUFFER;
      return ConnectionInformation(*t, hub, code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, out, outLen,
                                   returned);
    case IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME:
    case IOCTL_USB_GET_NODE_CONNECTION_NAME:
    case IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION:
    case IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES:
      break;
    default:
      return ERROR_INVALID_FUNCTION;
  }
  // The four codes that leave the switch by break share these checks: a port number in the input,
  // room for one in the output, and a port between 1 and the hub's count.
  if (inLen < sizeof index || !out || outLen < sizeof index) return ERROR_INSUFFICIENT_BUFFER;
  if (index < 1 || static_cast<int>(index) > hub.ports) return ERROR_INVALID_PARAMETER;
  const PortContent c = OnPort(*t, hub.name, static_cast<int>(index));
  if (code == IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION) {
    if (inLen < sizeof(USB_DESCRIPTOR_REQUEST) || outLen < sizeof(USB_DESCRIPTOR_REQUEST))
      return ERROR_INSUFFICIENT_BUFFER;
    return StringThroughPort(*t, c, out, outLen, returned);
  }
  // Built from the same snapshot, and only now, as the requests answered above do not use it.
  const DeviceTree tree = DeviceTree::From(*t);
  if (code == IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES) return ConnectorProperties(*t, tree, index, out, outLen, returned);
  if (code == IOCTL_USB_GET_NODE_CONNECTION_NAME) {
    // A port without a hub is no error here: it yields an empty name.
    const std::wstring name = c.hub ? HubInterfaceName(tree, c.hub->devinst) : L"";
    return PutName(name, offsetof(USB_NODE_CONNECTION_NAME, NodeName), offsetof(USB_NODE_CONNECTION_NAME, ActualLength),
                   out, outLen, returned);
  }
  // Unlike the name request, this one fails for an empty port or a device whose status is not
  // DeviceConnected.
  const bool connected = c.hub || (c.device && c.device->connectionStatus == DeviceConnected);
  const DevNode* node = connected ? tree.Find(c.Devinst()) : nullptr;
  if (!node) return ERROR_DEVICE_NOT_CONNECTED;
  return PutName(ReportedDriverKey(node->driverKey), offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, DriverKeyName),
                 offsetof(USB_NODE_CONNECTION_DRIVERKEY_NAME, ActualLength), out, outLen, returned);
}

DWORD HostControllerObject::IoControl(DWORD code, const void*, DWORD, void* out, DWORD outLen, DWORD& returned) {
  return Logged(Devinst(), code, 0, RootHubName(code, out, outLen, returned));
}

DWORD HostControllerObject::RootHubName(DWORD code, void* out, DWORD outLen, DWORD& returned) {
  returned = 0;
  // Tested before the code, so an injected error can also hit a control this object does not
  // support.
  if (DWORD e = SetupFaults::Get().HubControlError(Devinst(), code, 0)) return e;
  if (code != IOCTL_USB_GET_ROOT_HUB_NAME) return ERROR_INVALID_FUNCTION;
  const DeviceTree tree = DeviceTree::Snapshot();
  const DevNode* controller = tree.Find(Devinst());
  if (!controller) return ERROR_DEVICE_NOT_CONNECTED;
  std::wstring name;
  // The root hub is the node numbered one above its controller. With the fault set the request
  // still succeeds, but with an empty name.
  if (!SetupFaults::Get().emptyRootHubName) name = HubInterfaceName(tree, controller->devinst + 1);
  return PutName(name, offsetof(USB_ROOT_HUB_NAME, RootHubName), offsetof(USB_ROOT_HUB_NAME, ActualLength), out,
                 outLen, returned);
}

std::vector<HubControlEvent> HubControlLog() {
  std::lock_guard lock(g_logMutex);
  // The copy is made under the lock, so the caller can walk it while further requests are logged.
  return g_log;
}

void ClearHubControlLog() {
  std::lock_guard lock(g_logMutex);
  g_log.clear();
}

std::shared_ptr<platform::KernelObject> OpenHubByName(std::wstring_view name, DWORD& error) {
  auto object = OpenDeviceInterface(std::wstring(kInterfacePrefix) + std::wstring(name), error);
  // The name may belong to an interface of another kind, so the type of the opened object decides.
  // If opening failed, error stays as OpenDeviceInterface left it.
  if (object && !std::dynamic_pointer_cast<HubObject>(object)) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  return object;
}

}  // namespace sim
