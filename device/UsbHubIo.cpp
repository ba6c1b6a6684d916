#include "device/UsbHubIo.h"

#include <win/io.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace zvhub {
namespace {

// A reported length beyond this is not a name.
constexpr ULONG kMaxNameBytes = 64 * 1024;

// Both calls go with the same control; `indexed` replies start with the
// connection index, then the length.
std::unique_ptr<WCHAR[]> TwoCallName(HANDLE h, DWORD code, bool indexed, ULONG index) {
  const size_t lengthAt = indexed ? sizeof(ULONG) : 0;
  const size_t header = lengthAt + sizeof(ULONG);
  const size_t minimum = header + sizeof(char16_t);
  std::vector<BYTE> first(minimum);
  if (indexed) std::memcpy(first.data(), &index, sizeof index);
  DWORD returned = 0;
  if (!DeviceIoControl(h, code, first.data(), static_cast<DWORD>(minimum), first.data(),
                       static_cast<DWORD>(minimum), &returned, nullptr))
    return nullptr;
  ULONG actual = 0;
  std::memcpy(&actual, first.data() + lengthAt, sizeof actual);
  if (actual <= minimum || actual > kMaxNameBytes) return nullptr;
  std::vector<BYTE> reply(actual);
  if (indexed) std::memcpy(reply.data(), &index, sizeof index);
  if (!DeviceIoControl(h, code, reply.data(), actual, reply.data(), actual, &returned, nullptr) || returned < header)
    return nullptr;
  // UTF-16 units up to the first terminator within what came back.
  const size_t units = (std::min<size_t>(returned, actual) - header) / sizeof(char16_t);
  auto name = std::make_unique<WCHAR[]>(units + 1);
  for (size_t i = 0; i < units; ++i) {
    char16_t u;
    std::memcpy(&u, reply.data() + header + i * sizeof u, sizeof u);
    if (!u) break;
    name[i] = static_cast<WCHAR>(u);
  }
  return name;
}

}  // namespace

int PortCount(HANDLE hub) {
  USB_NODE_INFORMATION info{};
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, &info, sizeof info, &info, sizeof info, &returned,
                       nullptr))
    return 0;
  return info.HubInformation.HubDescriptor.bNumberOfPorts;
}

BOOL ConnectionInfo(HANDLE hub, ULONG port, USB_NODE_CONNECTION_INFORMATION_EX& info, DWORD* returned) {
  DWORD got = 0;
  std::memset(&info, 0, sizeof info);
  info.ConnectionIndex = port;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, &info, sizeof info, &info, sizeof info,
                       &got, nullptr)) {
    USB_NODE_CONNECTION_INFORMATION plain{};
    plain.ConnectionIndex = port;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, &plain, sizeof plain, &plain, sizeof plain,
                         &got, nullptr))
      return FALSE;
    static_assert(sizeof plain == sizeof info && offsetof(USB_NODE_CONNECTION_INFORMATION, LowSpeed) ==
                                                     offsetof(USB_NODE_CONNECTION_INFORMATION_EX, Speed));
    std::memcpy(&info, &plain, sizeof info);
    info.Speed = plain.LowSpeed ? UsbLowSpeed : UsbFullSpeed;
  }
  if (returned) *returned = got;
  return TRUE;
}

std::unique_ptr<WCHAR[]> DriverKeyName(HANDLE hub, ULONG port) {
  return TwoCallName(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, true, port);
}

std::unique_ptr<WCHAR[]> NodeConnectionName(HANDLE hub, ULONG port) {
  return TwoCallName(hub, IOCTL_USB_GET_NODE_CONNECTION_NAME, true, port);
}

std::unique_ptr<WCHAR[]> RootHubName(HANDLE controller) {
  return TwoCallName(controller, IOCTL_USB_GET_ROOT_HUB_NAME, false, 0);
}

bool StringDescriptorText(const BYTE* data, size_t received, CString* text) {
  if (received < 2 || data[0] < 2 || data[1] != USB_STRING_DESCRIPTOR_TYPE || data[0] > received) return false;
  const size_t units = (data[0] - 2u) / 2;
  for (size_t i = 0; i < units; ++i)
    text->AppendChar(static_cast<wchar_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8));
  return true;
}

}  // namespace zvhub
