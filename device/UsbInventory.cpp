#include "device/UsbInventory.h"

#include <win/file.h>
#include <win/io.h>
#include <win/setupapi.h>
#include <win/sysinfo.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <set>

#include "device/UsbHubIo.h"

namespace {

constexpr DWORD kStringDataBytes = 255;
constexpr WORD kStringDescriptorValue = 0x0300;

}  // namespace

CUsbInventory::~CUsbInventory() {
  m_hubs.clear();
  m_devices.clear();
}

BOOL CUsbInventory::Build(DEVINST devInst) {
  m_hubs.clear();
  if (!EnumInterfaces(&GUID_DEVINTERFACE_USB_HUB, m_hubs)) return FALSE;
  if (devInst) ReduceToNode(m_hubs, devInst);
  m_devices.clear();
  EnumInterfaces(&GUID_DEVINTERFACE_USB_DEVICE, m_devices);
  for (const UsbPortEntry& hub : m_hubs) {
    HANDLE h = CreateFileW(hub.strPath, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    ScanHubPorts(h);
    CloseHandle(h);
  }
  return TRUE;
}

BOOL CUsbInventory::EnumInterfaces(const GUID* interfaceClass, std::vector<UsbPortEntry>& list) {
  HDEVINFO set = SetupDiGetClassDevsW(interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  for (DWORD i = 0;; ++i) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, interfaceClass, i, &iface)) break;
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &iface, nullptr, 0, &size, nullptr);
    std::vector<BYTE> storage(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)));
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    if (!SetupDiGetDeviceInterfaceDetailW(set, &iface, detail, size, nullptr, &info)) break;
    UsbPortEntry e;
    e.devInst = info.DevInst;
    e.strPath = detail->DevicePath;
    list.push_back(e);
  }
  SetupDiDestroyDeviceInfoList(set);
  return TRUE;
}

BOOL CUsbInventory::ScanHubPorts(HANDLE hub) {
  const int ports = zvhub::PortCount(hub);
  for (int port = 1; port <= ports; ++port) {
    USB_NODE_CONNECTION_INFORMATION_EX info;
    if (!zvhub::ConnectionInfo(hub, static_cast<ULONG>(port), info, nullptr)) return FALSE;
    if (info.ConnectionStatus == DeviceConnected && !info.DeviceIsHub)
      AddPortDevice(hub, static_cast<ULONG>(port), info);
  }
  return TRUE;
}

void CUsbInventory::AddPortDevice(HANDLE hub, ULONG port, const USB_NODE_CONNECTION_INFORMATION_EX& info) {
  const std::unique_ptr<WCHAR[]> key = GetDriverKeyName(hub, port);
  DEVINST node = 0;
  if (!key || !FindDevInstByDriverKey(key.get(), &node)) return;
  const USB_DEVICE_DESCRIPTOR& d = info.DeviceDescriptor;
  for (UsbPortEntry& e : m_devices) {
    if (e.devInst != node) continue;
    e.bcdDevice = d.bcdDevice;
    e.wVid = d.idVendor;
    e.wPid = d.idProduct;
    e.nPort = port;
    GetStringDescriptor(hub, port, d.iSerialNumber, &e.strSerial);
    GetStringDescriptor(hub, port, d.iManufacturer, &e.strManufacturer);
  }
}

const WCHAR* CUsbInventory::FindDevInstByDriverKey(const WCHAR* driverKey, DEVINST* devInst) {
  DEVINST node = 0;
  if (CM_Locate_DevNodeW(&node, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return nullptr;
  for (;;) {
    ULONG len = sizeof m_szProperty;
    // Driver keys are compared as they are written.
    if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, m_szProperty, &len, 0) == CR_SUCCESS &&
        std::wcscmp(m_szProperty, driverKey) == 0) {
      len = sizeof m_szProperty;
      if (CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DEVICEDESC, nullptr, m_szProperty, &len, 0) != CR_SUCCESS)
        return nullptr;
      *devInst = node;
      return m_szProperty;
    }
    DEVINST next = 0;
    if (CM_Get_Child(&next, node, 0) == CR_SUCCESS) {
      node = next;
      continue;
    }
    while (CM_Get_Sibling(&next, node, 0) != CR_SUCCESS)
      if (CM_Get_Parent(&node, node, 0) != CR_SUCCESS) return nullptr;
    node = next;
  }
}

std::unique_ptr<WCHAR[]> CUsbInventory::GetDriverKeyName(HANDLE hub, ULONG port) {
  return zvhub::DriverKeyName(hub, port);
}

BOOL CUsbInventory::GetStringDescriptor(HANDLE hub, ULONG port, BYTE index, CString* text) {
  // Index 0 is the language table, not a string the device has.
  if (!index) return FALSE;
  BYTE request[sizeof(USB_DESCRIPTOR_REQUEST) + kStringDataBytes] = {};
  USB_DESCRIPTOR_REQUEST head{};
  head.ConnectionIndex = port;
  head.SetupPacket.bmRequest = 0x80;
  head.SetupPacket.bRequest = USB_REQUEST_GET_DESCRIPTOR;
  head.SetupPacket.wValue = static_cast<USHORT>(kStringDescriptorValue + index);
  head.SetupPacket.wIndex = GetSystemDefaultLangID();
  head.SetupPacket.wLength = kStringDataBytes;
  std::memcpy(request, &head, sizeof head);
  DWORD returned = 0;
  if (!DeviceIoControl(hub, IOCTL_USB_GET_DESCRIPTOR_FROM_NODE_CONNECTION, request, sizeof request, request,
                       sizeof request, &returned, nullptr))
    return FALSE;
  const BYTE* data = request + sizeof head;
  // More than one byte, and exactly the descriptor's even length after the header.
  if (returned < sizeof head + 2 || returned != data[0] + sizeof head || data[0] % 2) return FALSE;
  CString found;
  if (!zvhub::StringDescriptorText(data, returned - sizeof head, &found)) return FALSE;
  *text = found;
  return TRUE;
}

void CUsbInventory::ReduceToNode(std::vector<UsbPortEntry>& list, DEVINST devInst) {
  if (!devInst) return;
  std::set<DEVINST> chain;
  for (DEVINST n = devInst; n && chain.insert(n).second;) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, n, 0) != CR_SUCCESS) break;
    n = parent;
  }
  std::erase_if(list, [&](const UsbPortEntry& e) { return !chain.count(e.devInst); });
}
