#include "device/UsbTreeWalker.h"

#include <win/cfgmgr.h>
#include <win/console.h>
#include <win/file.h>
#include <win/setupapi.h>
#include <win/text.h>
#include <win/usbioctl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "device/UsbHubIo.h"

namespace {

// USB allows seven tiers: the root hub, five hubs, the device.
constexpr int kMaxHubTier = 6;
constexpr BYTE kIsochAsynchronous = 0x05;
constexpr DWORD kTextBytes = 1024;

std::string ToAnsi(const WCHAR* text) {
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

bool EqualNoCase(const char* a, const char* b) {
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  return *a == *b;
}

// What a driver-key look-up learns of the device.
struct DeviceRecord {
  std::string instanceId, description, hardwareIds, service, setupClass;
  DEVINST devInst = 0;
};

// The property's bytes as reported: a text with its terminator, a multi-sz with all of them.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA* d, DWORD property) {
  char buf[kTextBytes] = {};
  DWORD type = 0, needed = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, d, property, &type, reinterpret_cast<PBYTE>(buf), sizeof buf, &needed))
    return "";
  return std::string(buf, needed);
}

// All present devices of all setup classes; the driver key compared without case.
bool LookUpByDriverKey(const char* key, DeviceRecord& out) {
  HDEVINFO set = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &d); ++i) {
    if (!EqualNoCase(Property(set, &d, SPDRP_DRIVER).c_str(), key)) continue;
    char id[kTextBytes] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, &d, id, sizeof id, nullptr)) break;
    out.instanceId = id;
    out.description = Property(set, &d, SPDRP_DEVICEDESC).c_str();
    out.hardwareIds = Property(set, &d, SPDRP_HARDWAREID);
    out.service = Property(set, &d, SPDRP_SERVICE).c_str();
    out.setupClass = Property(set, &d, SPDRP_CLASS).c_str();
    found = CM_Locate_DevNodeA(&out.devInst, id, CM_LOCATE_DEVNODE_NORMAL) == CR_SUCCESS;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

DWORD IsochFlag(const USB_NODE_CONNECTION_INFORMATION_EX& info, DWORD returned) {
  constexpr DWORD kHeader = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
  // Only pipes that the reply both counts and holds.
  const DWORD held = returned > kHeader ? (returned - kHeader) / sizeof(USB_PIPE_INFO) : 0;
  const DWORD pipes = std::min<DWORD>({info.NumberOfOpenPipes, USB_MAX_OPEN_PIPES, held});
  for (DWORD i = 0; i < pipes; ++i)
    if (info.PipeList[i].EndpointDescriptor.bmAttributes == kIsochAsynchronous) return 1;
  return 0;
}

HANDLE OpenForWrite(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

BOOL CUsbTreeWalker::Walk() {
  m_records.clear();
  HDEVINFO set =
      SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_HOST_CONTROLLER, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return FALSE;
  BOOL result = TRUE;
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  SP_DEVICE_INTERFACE_DATA iface{};
  iface.cbSize = sizeof iface;
  for (DWORD i = 0; result && SetupDiEnumDeviceInfo(set, i, &d) &&
                    SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_HOST_CONTROLLER, i, &iface);
       ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailA(set, &iface, nullptr, 0, &size, nullptr);
    std::vector<BYTE> storage(std::max<DWORD>(size, sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)));
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &iface, detail, size, nullptr, nullptr)) break;
    HANDLE controller = OpenForWrite(detail->DevicePath);
    if (controller == INVALID_HANDLE_VALUE) {
      WinPrintf(L"open Host Controller error!\n");
      result = FALSE;
      break;
    }
    const std::unique_ptr<WCHAR[]> wide = zvhub::RootHubName(controller);
    CloseHandle(controller);
    const std::string name = wide ? ToAnsi(wide.get()) : "";
    result = !name.empty() && WalkHub(name, 1);
  }
  SetupDiDestroyDeviceInfoList(set);
  return result;
}

BOOL CUsbTreeWalker::WalkHub(const std::string& name, int tier) {
  HANDLE hub = OpenForWrite("\\\\.\\" + name);
  if (hub == INVALID_HANDLE_VALUE) return FALSE;
  BOOL result = TRUE;
  const int ports = zvhub::PortCount(hub);
  for (int port = 1; result && port <= ports; ++port) {
    USB_NODE_CONNECTION_INFORMATION_EX info;
    DWORD returned = 0;
    if (!zvhub::ConnectionInfo(hub, static_cast<ULONG>(port), info, &returned)) continue;
    if (info.ConnectionStatus == NoDeviceConnected) continue;
    DeviceRecord device;
    const std::unique_ptr<WCHAR[]> key = zvhub::DriverKeyName(hub, static_cast<ULONG>(port));
    const bool found = key && LookUpByDriverKey(ToAnsi(key.get()).c_str(), device);
    if (info.DeviceIsHub) {
      // Deeper than USB allows is not followed.
      if (tier >= kMaxHubTier) continue;
      const std::unique_ptr<WCHAR[]> below = zvhub::NodeConnectionName(hub, static_cast<ULONG>(port));
      result = below && WalkHub(ToAnsi(below.get()), tier + 1);
    } else if (found) {
      UsbNodeRecord r{};
      r.dwPort = static_cast<DWORD>(port);
      r.dwDevInst = device.devInst;
      r.dwIsoch = IsochFlag(info, returned);
      const size_t n = std::min(device.description.size(), sizeof r.szDescription - 1);
      std::memcpy(r.szDescription, device.description.data(), n);
      m_records.push_back(r);
    }
  }
  CloseHandle(hub);
  return result;
}

BOOL CUsbTreeWalker::GetRecord(DWORD index, UsbNodeRecord* record) const {
  if (index >= m_records.size()) return FALSE;
  *record = m_records[index];
  return TRUE;
}

BOOL CUsbTreeWalker::FindRecord(DWORD devInst, UsbNodeRecord* record) const {
  for (const UsbNodeRecord& r : m_records)
    if (r.dwDevInst == devInst) {
      *record = r;
      return TRUE;
    }
  return FALSE;
}

DWORD CUsbTreeWalker::FillParentPort(ZvCamDeviceContext* ctx, DWORD devInst, DWORD enable) {
  ctx->ancestors[0] = 0;
  if (enable != 1) return 0;
  Walk();
  DEVINST parent = 0;
  UsbNodeRecord r{};
  if (CM_Get_Parent(&parent, devInst, 0) == CR_SUCCESS && FindRecord(parent, &r)) ctx->ancestors[0] = r.dwPort;
  return 0;
}
