// Identity of the current device: USB ids and strings, name, hub port, and
// the version text of a firmware image.
#include <win/cfgmgr.h>
#include <win/setupapi.h>
#include <win/text.h>

#include <cstring>
#include <cwctype>

#include "device/UsbHubIo.h"
#include "device/UsbInventory.h"
#include "device/ZvCamApiInternal.h"
#include "device/os_info.h"

using zvapi::DeviceLock;

namespace {

constexpr int kIdVendor = 8, kIdProduct = 10, kBcdDevice = 12, kIManufacturer = 14, kISerialNumber = 16;
constexpr WORD kLangEnglishUs = 0x0409;
constexpr DWORD kStringBufferBytes = 256;
constexpr DWORD kVersionOffsetSmall = 283;
constexpr DWORD kVersionOffsetLarge = 4108;
constexpr DWORD kLargeImage = 0x10000;
constexpr DWORD kAnsiBufferBytes = 260;

// Reads byte by byte, so p needs no alignment: 34 12 gives 0x1234.
WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Points into the device's own information record, so use it only while the lock is held.
const BYTE* Descriptor() {
  if (!g_pCurCamDev) return nullptr;
  const ZvCamDeviceInfo* info = g_pCurCamDev->GetDeviceInfo(FALSE);
  return info ? info->deviceDescriptor : nullptr;
}

// The string only when the device sent a plausible descriptor; its length
// byte is the device's word and never read past the buffer.
void ReadString(BYTE index, CString* out) {
  if (!index) return;  // the device has no such string (index 0 is the language table)
  BYTE buf[kStringBufferBytes] = {};
  if (g_pCurCamDev->GetStringDescriptor(buf, kStringBufferBytes, index, kLangEnglishUs)) return;
  out->Empty();
  zvhub::StringDescriptorText(buf, kStringBufferBytes, out);
}

// Hub-inventory mode: what the hubs report for the node (0: the first
// device), around the process's OS-information query.
COSInfo g_hubOsInfo;

bool InventoryEntry(DWORD node, UsbPortEntry& entry) {
  g_hubOsInfo.Query();
  bool found = false;
  {
    CUsbInventory inventory;
    if (inventory.Build(0)) {
      CUsbInventory::ReduceToNode(inventory.m_devices, node);
      if (!inventory.m_devices.empty()) {
        entry = inventory.m_devices.front();
        found = true;
      }
    }
  }
  g_hubOsInfo.FreeKernel32();
  return found;
}

// The ids of the node's entry; outputs stay as they were without one.
void InventoryIds(DWORD node, WORD* vid, WORD* pid, WORD* rev, CString* manufacturer) {
  UsbPortEntry e;
  if (!InventoryEntry(node, e)) return;
  *vid = e.wVid;
  *pid = e.wPid;
  if (rev) *rev = e.bcdDevice;
  if (manufacturer) *manufacturer = e.strManufacturer;
}

bool ContainsNoCase(const WCHAR* text, const WCHAR* part) {
  const size_t n = std::wcslen(part);
  for (const WCHAR* p = text; *p; ++p) {
    // The inner loop also stops at the end of the text, so a partial match there never reads past
    // the terminator.
    size_t i = 0;
    while (i < n && p[i] && std::towupper(p[i]) == std::towupper(part[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

}  // namespace

BOOL ZvCam_GetVidPid(DWORD h, WORD* vid, WORD* pid, WORD* rev) {
  if (!h || !vid || !pid) return FALSE;
  if (g_nLibMode) {
    InventoryIds(h, vid, pid, rev, nullptr);
    return TRUE;
  }
  std::lock_guard lock(DeviceLock());
  const BYTE* d = Descriptor();
  if (!d) return FALSE;
  *vid = Le16(d + kIdVendor);
  *pid = Le16(d + kIdProduct);
  if (rev) *rev = Le16(d + kBcdDevice);
  return TRUE;
}

BOOL ZvCam_GetVidPidManufacturer(DWORD h, WORD* vid, WORD* pid, WORD* rev, CString* manufacturer) {
  if (!rev || !manufacturer) return FALSE;
  if (g_nLibMode) {
    if (!h || !vid || !pid) return FALSE;
    InventoryIds(h, vid, pid, rev, manufacturer);
    return TRUE;
  }
  std::lock_guard lock(DeviceLock());
  if (!ZvCam_GetVidPid(h, vid, pid, rev)) return FALSE;
  ReadString(Descriptor()[kIManufacturer], manufacturer);
  return TRUE;
}

BOOL ZvCam_GetManufacturer(CString* manufacturer) {
  if (!manufacturer) return FALSE;
  if (g_nLibMode) {
    UsbPortEntry e;
    if (InventoryEntry(0, e)) *manufacturer = e.strManufacturer;
    return TRUE;
  }
  std::lock_guard lock(DeviceLock());
  if (g_pCurCamDev) return TRUE;
  if (ZvCam_SelectDevice(0)) {
    if (const BYTE* d = Descriptor()) ReadString(d[kIManufacturer], manufacturer);
    ZvCam_CloseDevice(0);
  }
  return TRUE;
}

BOOL ZvCam_GetSerialNumber(DWORD h, CString* serial) {
  if (!serial) return FALSE;
  if (g_nLibMode) {
    UsbPortEntry e;
    if (InventoryEntry(h, e)) *serial = e.strSerial;
    return TRUE;
  }
  std::lock_guard lock(DeviceLock());
  const BYTE* d = Descriptor();
  if (!d) return FALSE;
  ReadString(d[kISerialNumber], serial);
  return TRUE;
}

BOOL ZvCam_GetDeviceName(DWORD, CString* name) {
  if (!name) return FALSE;
  std::lock_guard lock(DeviceLock());
  if (!g_pCurCamDev) return FALSE;
  *name = g_pCurCamDev->GetContext()->szName;
  return TRUE;
}

void ZvCam_GetHubPort(DWORD devInst, DWORD* port, DWORD* hub) {
  // Until the device is found in the set, each early return leaves port and hub unwritten, so the
  // caller should preset both.
  WCHAR id[MAX_DEVICE_ID_LEN] = {};
  if (CM_Get_Device_IDW(devInst, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return;
  HDEVINFO set = ZvCam_GetInstanceSet(id);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVINFO_DATA d{};
  // SetupAPI rejects the record unless its size is set first.
  d.cbSize = sizeof d;
  if (!SetupDiEnumDeviceInfo(set, 0, &d)) {
    SetupDiDestroyDeviceInfoList(set);
    return;
  }
  DWORD value = 0, type = 0, needed = 0;
  *port = SetupDiGetDeviceRegistryPropertyW(set, &d, SPDRP_ADDRESS, &type, reinterpret_cast<BYTE*>(&value),
                                            sizeof value, &needed)
              ? value
              : 0;
  // A plain value, so it stays usable after the set is destroyed below.
  DEVINST node = d.DevInst;
  WCHAR nodeId[MAX_DEVICE_ID_LEN] = {};
  bool ok = CM_Get_Device_IDW(node, nodeId, MAX_DEVICE_ID_LEN, 0) == CR_SUCCESS;
  // An interface function's hub is its composite parent's parent.
  if (ok && ContainsNoCase(nodeId, L"MI_")) ok = CM_Get_Parent(&node, node, 0) == CR_SUCCESS;
  SetupDiDestroyDeviceInfoList(set);
  // hub is written only when the parent lookup succeeds.
  DEVINST parent = 0;
  if (ok && CM_Get_Parent(&parent, node, 0) == CR_SUCCESS) *hub = parent;
}

std::string ZvCam_ToAnsiString(const wchar_t* text) {
  char buf[kAnsiBufferBytes] = {};
  // Length -1 converts the terminator too. Text that needs more than 260 bytes fails as a whole
  // and gives an empty string, not a cut one.
  if (!WideCharToMultiByte(CP_ACP, 0, text, -1, buf, kAnsiBufferBytes, nullptr, nullptr)) return "";
  return buf;
}

BOOL ZvCam_GetCodeVersion(const BYTE* image, DWORD size, char* text, DWORD values[6]) {
  // The image size alone picks the place: below 0x10000 bytes the version is at 283, so such an
  // image needs at least 291 bytes.
  const DWORD off = size < kLargeImage ? kVersionOffsetSmall : kVersionOffsetLarge;
  // Cleared before the image is checked, so a failure leaves empty text and six zeros. text and
  // values must be valid even when image is null.
  text[0] = 0;
  std::memset(values, 0, 6 * sizeof(DWORD));
  // An image too short for the version bytes has no version.
  if (!image || size < off + 8) return FALSE;
  const BYTE* b = image + off;
  values[0] = b[0] >> 4;
  values[1] = b[0] & 0x0F;
  values[2] = b[1];
  values[3] = static_cast<DWORD>(b[2] << 8 | b[3]);
  values[4] = static_cast<DWORD>(b[4] << 8 | b[5]);
  values[5] = static_cast<DWORD>(b[6] << 8 | b[7]);
  CString wide;
  // Bytes 12 34 56 78 9A BC DE F0 give "1.234.5678-9ABC.DEF0". Each field has a fixed width, so
  // text needs 21 bytes with the terminator.
  wide.Format(L"%01X.%01X%02X.%04X-%04X.%04X", values[0], values[1], values[2], values[3], values[4], values[5]);
  const std::string ansi = ZvCam_ToAnsiString(wide.GetString());
  std::memcpy(text, ansi.c_str(), ansi.size() + 1);
  return TRUE;
}
