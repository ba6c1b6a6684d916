// The USB hub inventory: every hub and USB device interface of the machine,
// with what each device's hub port reports (ids, release, port, serial and
// maker strings), learnt without opening the devices.
#pragma once
#include <win/cfgmgr.h>
#include <win/types.h>
#include <win/usbioctl.h>

#include <memory>
#include <vector>

#include <afx/cstring.h>

struct UsbPortEntry {
  DEVINST devInst = 0;
  CString strPath;
  WORD bcdDevice = 0xFFFF;  // until a hub reports it
  CString strSerial;
  CString strManufacturer;
  WORD wVid = 0, wPid = 0;
  ULONG nPort = 0;
  void Reset() { *this = UsbPortEntry{}; }
};

class CUsbInventory {
 public:
  ~CUsbInventory();

  // 1, or 0 when the hub interfaces cannot be listed. With a node, only the
  // hubs above it are scanned.
  BOOL Build(DEVINST devInst);
  BOOL EnumInterfaces(const GUID* interfaceClass, std::vector<UsbPortEntry>& list);
  BOOL ScanHubPorts(HANDLE hub);
  void AddPortDevice(HANDLE hub, ULONG port, const USB_NODE_CONNECTION_INFORMATION_EX& info);
  // The found node's device description (in this object's buffer), or null.
  const WCHAR* FindDevInstByDriverKey(const WCHAR* driverKey, DEVINST* devInst);
  std::unique_ptr<WCHAR[]> GetDriverKeyName(HANDLE hub, ULONG port);
  BOOL GetStringDescriptor(HANDLE hub, ULONG port, BYTE index, CString* text);
  // Keeps the entries of the node and of its ancestors; node 0 keeps all.
  static void ReduceToNode(std::vector<UsbPortEntry>& list, DEVINST devInst);

  std::vector<UsbPortEntry> m_hubs;
  std::vector<UsbPortEntry> m_devices;

 private:
  static constexpr DWORD kPropertyBytes = 2048;
  WCHAR m_szProperty[kPropertyBytes / sizeof(WCHAR)] = {};
};
