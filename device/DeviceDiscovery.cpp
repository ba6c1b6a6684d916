// The media device list and opening one device into an attached context.
#include <win/console.h>
#include <win/file.h>
#include <win/sync.h>
#include <win/text.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "device/DeviceSetupText.h"
#include "device/ZvCamDevice.h"

using zvcam::ClassRule;
using zvcam::DevSet;
using zvcam::ReadIdentity;

namespace {

constexpr DWORD kAttachMedia = 1;
constexpr DWORD kAttachOther = 3;
constexpr DWORD kReadySleepMs = 200;
// The device may keep answering not-ready; the reset code works with 15 s budgets.
constexpr DWORD kReadyLimitMs = 15000;
constexpr DWORD kLocationChars = 255;

// Root-hub ids end the ancestor walk; the hub generation comes from them.
const wchar_t* const kRootHubMarks[] = {L"ROOT_HUB",     L"VMUSB\\HUB",       L"TIUSBD_HUB",     L"ROOT_HUB_FL30",
                                        L"VIA_ROOT_HUB", L"ASMEDIAUSBD_HUB", L"IWSEPAL\\VRHUB"};
struct Generation {
  const wchar_t* mark;
  DWORD generation;
};
const Generation kGenerations[] = {{L"ROOT_HUB30", 3},    {L"TIUSBD_HUB", 3},      {L"ROOT_HUB_FL30", 3},
                                   {L"VIA_ROOT_HUB", 3},  {L"ASMEDIAUSBD_HUB", 3}, {L"ROOT_HUB20", 2},
                                   {L"IWSEPAL\\VRHUB", 2}};

// A device whose status cannot be read is dropped just like one with a problem flag.
bool Kept(DEVINST devInst) {
  ULONG status = 0, problem = 0;
  return CM_Get_DevNode_Status(&status, &problem, devInst, 0) == CR_SUCCESS && !(status & DN_HAS_PROBLEM);
}

// To be called straight after the failing call, before anything else changes the last error. It
// turns a missing code into a general failure, so that a failure is not returned as 0.
DWORD EnumError() { return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE; }

// The field needs room for maxChars + 1 characters, which is why callers pass ZV_NAME_CHARS - 1.
// Longer text is cut and still terminated.
void Copy(WCHAR* field, const std::wstring& text, size_t maxChars) {
  const size_t n = std::min(text.size(), maxChars);
  std::wmemcpy(field, text.data(), n);
  field[n] = 0;
}

DWORD HubGeneration(const std::wstring& id) {
  for (const Generation& g : kGenerations)
    if (StrStrIW(id.c_str(), g.mark)) return g.generation;
  return 1;
}

bool IsRootHub(const std::wstring& id) {
  for (const wchar_t* mark : kRootHubMarks)
    if (StrStrIW(id.c_str(), mark)) return true;
  return false;
}

int HexDigit(WCHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Gives the USB device's instance to the first entry naming its function.
DWORD CompositePass(ZvCamDeviceListEntry* entries, DWORD count) {
  DevSet usb;
  if (DWORD e = usb.Get(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)) return e;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    if (!SetupDiEnumDeviceInfo(usb.Handle(), i, &d)) {
      const DWORD e = EnumError();
      return e == ERROR_NO_MORE_ITEMS ? 0 : e;
    }
    const std::wstring id = zvcam::InstanceId(d.DevInst);
    if (id.empty()) return ERROR_GEN_FAILURE;
    WCHAR location[ZV_NAME_CHARS];
    zvcam::ReadFirstLocation(usb.Handle(), &d, location, kLocationChars);
    // Without a place every entry would match: the wrong device could be taken.
    if (!location[0]) continue;
    for (DWORD k = 0; k < count; ++k) {
      ZvCamDeviceListEntry& e = entries[k];
      // Both tests are substring tests. An entry prefix such as USB\VID_1234&PID_5678 is found in
      // the id of the whole USB device, and the entry's location must contain that device's
      // location, which tells two equal cameras apart.
      if (std::wcsstr(id.c_str(), e.szIdPrefix) && std::wcsstr(e.szLocation, location)) {
        // From here on the entry opens the USB device itself instead of the media function it was
        // listed for.
        e.devInst = d.DevInst;
        break;
      }
    }
  }
}

// The kept devices of one setup class (enumerator "USB", present only) as a
// block the caller frees; 259 when there are none.
DWORD ListClass(const GUID* setupClass, ZvCamDeviceListEntry** list, DWORD* count) {
  *list = nullptr;
  *count = 0;
  DevSet set;
  if (DWORD e = set.Get(setupClass, L"USB", DIGCF_PRESENT)) return e;
  DWORD kept = 0;
  for (DWORD i = 0;; ++i) {
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    if (!SetupDiEnumDeviceInfo(set.Handle(), i, &d)) {
      const DWORD e = EnumError();
      if (e != ERROR_NO_MORE_ITEMS) return e;
      break;
    }
    if (Kept(d.DevInst)) ++kept;
  }
  *count = kept;
  if (!kept) return ERROR_NO_MORE_ITEMS;

  auto* entries = static_cast<ZvCamDeviceListEntry*>(std::calloc(kept, sizeof(ZvCamDeviceListEntry)));
  if (!entries) {
    *count = 0;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  auto fail = [&](DWORD e) {
    std::free(entries);
    *count = 0;
    return e;
  };
  // Node status is read live: a device whose problem cleared since the count
  // must not write past the block.
  for (DWORD i = 0, k = 0; k < kept; ++i) {
    SP_DEVINFO_DATA d{};
    d.cbSize = sizeof d;
    if (!SetupDiEnumDeviceInfo(set.Handle(), i, &d)) return fail(EnumError());
    if (!Kept(d.DevInst)) continue;
    ZvCamDeviceListEntry& e = entries[k++];
    e.devInst = d.DevInst;
    if (zvcam::ReadText(set.Handle(), &d, SPDRP_FRIENDLYNAME, e.szName, ZV_NAME_CHARS))
      Copy(e.szName, win::Format(L"Usb Video Device #%d", static_cast<int>(i + 1)), ZV_NAME_CHARS - 1);
    zvcam::ReadFirstLocation(set.Handle(), &d, e.szLocation, kLocationChars);
    std::wstring id = zvcam::InstanceId(d.DevInst);
    if (const size_t mi = id.find(L"&MI_"); mi != std::wstring::npos) id.resize(mi);
    Copy(e.szIdPrefix, id, ZV_NAME_CHARS - 1);
  }
  *list = entries;
  return 0;
}

}  // namespace

DWORD ZvCam_GetDeviceList(ZvCamDeviceListEntry** list, DWORD* count) {
  if (!list || !count) return ERROR_INVALID_PARAMETER;
  *list = nullptr;
  ZvCamDeviceListEntry* entries = nullptr;
  if (DWORD e = ListClass(&GUID_DEVCLASS_MEDIA, &entries, count)) return e;
  if (DWORD e = CompositePass(entries, *count)) {
    std::free(entries);
    *count = 0;
    return e;
  }
  *list = entries;
  return 0;
}

DWORD ZvCamEx_GetDeviceList(ZvCamDeviceListEntry** list, DWORD* count, DWORD mode) {
  if (mode == 0) return ZvCam_GetDeviceList(list, count);
  if (!list || !count) return ERROR_INVALID_PARAMETER;
  *list = nullptr;
  *count = 0;
  // Still-image devices, then cameras, in one block.
  ZvCamDeviceListEntry* all = nullptr;
  DWORD total = 0;
  for (const GUID* cls : {&GUID_DEVCLASS_IMAGE, &GUID_DEVCLASS_CAMERA}) {
    ZvCamDeviceListEntry* part = nullptr;
    DWORD n = 0;
    const DWORD e = ListClass(cls, &part, &n);
    if (e == ERROR_NO_MORE_ITEMS) continue;
    if (e) {
      std::free(all);
      return e;
    }
    auto* grown = static_cast<ZvCamDeviceListEntry*>(std::realloc(all, (total + n) * sizeof(ZvCamDeviceListEntry)));
    if (!grown) {
      std::free(all);
      std::free(part);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    all = grown;
    std::memcpy(all + total, part, n * sizeof(ZvCamDeviceListEntry));
    total += n;
    std::free(part);
  }
  if (!total) return ERROR_NO_MORE_ITEMS;
  *list = all;
  *count = total;
  return 0;
}

void ZvCam_FreeDeviceList(ZvCamDeviceListEntry* list) { std::free(list); }

DWORD zvcam::OpenByIndex(ZvCamDeviceContext* ctx, DWORD index, DWORD (*list)(ZvCamDeviceListEntry**, DWORD*, DWORD),
                         DWORD mode, DWORD (*open)(ZvCamDeviceContext*, DEVINST)) {
  if (!ctx) return ERROR_INVALID_PARAMETER;
  ZvCamDeviceListEntry* entries = nullptr;
  DWORD count = 0;
  if (DWORD e = list(&entries, &count, mode)) return e;
  DWORD e = ERROR_FILE_NOT_FOUND;
  if (index < count) {
    e = open(ctx, entries[index].devInst);
    if (!e) std::wmemcpy(ctx->szName, entries[index].szName, ZV_NAME_CHARS);
  }
  ZvCam_FreeDeviceList(entries);
  return e;
}

DWORD ZvCam_OpenDevice(ZvCamDeviceContext* ctx, DWORD index) {
  return zvcam::OpenByIndex(ctx, index, ZvCamEx_GetDeviceList, 0, ZvCam_OpenDeviceInstance);
}

DWORD ZvCam_OpenDeviceInterface(DEVINST devInst, const GUID* interfaceClass, HANDLE* handle) {
  if (!handle) return ERROR_INVALID_PARAMETER;
  const std::wstring id = zvcam::InstanceId(devInst);
  if (id.empty()) return ERROR_NO_MORE_ITEMS;
  DevSet set;
  if (DWORD e = set.Get(nullptr, id.c_str(), DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE)) return e;
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  if (!SetupDiEnumDeviceInfo(set.Handle(), 0, &d)) return EnumError();
  SP_DEVICE_INTERFACE_DATA ifd{};
  ifd.cbSize = sizeof ifd;
  // Takes the first interface of the class. The caller's handle is written on success alone, and
  // the caller then has to close it.
  if (!SetupDiEnumDeviceInterfaces(set.Handle(), &d, interfaceClass, 0, &ifd)) return EnumError();
  DWORD needed = 0;
  // This call is expected to fail; it is made for the size it reports, which the next line checks.
  SetupDiGetDeviceInterfaceDetailW(set.Handle(), &ifd, nullptr, 0, &needed, nullptr);
  if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return EnumError();
  std::vector<BYTE> buf(needed);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buf.data());
  // The API wants the size of the fixed structure here, not the size of the buffer with the path.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set.Handle(), &ifd, detail, needed, &needed, nullptr)) return EnumError();
  HANDLE h = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return EnumError();
  *handle = h;
  return 0;
}

DWORD ZvCam_OpenDeviceInstance(ZvCamDeviceContext* ctx, DEVINST devInst) {
  static constexpr zvcam::ClassRule kRules[] = {
      {L"Media", 0, 0, kAttachMedia, &KSCATEGORY_AUDIO},
      {L"USB", 1, 2, kAttachMedia, &GUID_DEVINTERFACE_USB_DEVICE},
  };
  return zvcam::OpenInstance(ctx, devInst, kRules);
}

void zvcam::ReadIdentity(HDEVINFO set, SP_DEVINFO_DATA* d, const std::wstring& id, ZvCamDeviceContext& local) {
  if (zvcam::ReadText(set, d, SPDRP_FRIENDLYNAME, local.szName, ZV_NAME_CHARS) == ERROR_INVALID_DATA)
    zvcam::ReadText(set, d, SPDRP_DEVICEDESC, local.szName, ZV_NAME_CHARS);
  if (g_bVistaOrLater) {
    zvcam::ReadFirstLocation(set, d, local.szLocation, ZV_NAME_CHARS - 1);
  } else {
    DWORD type = 0, address = 0, needed = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, d, SPDRP_ADDRESS, &type, reinterpret_cast<BYTE*>(&address),
                                           sizeof address, &needed))
      address = 0;
    local.ancestors[0] = address;
  }
  if (const WCHAR* mi = StrStrIW(id.c_str(), L"MI_")) {
    const int hi = mi[3] ? HexDigit(mi[3]) : -1;
    const int lo = hi >= 0 && mi[4] ? HexDigit(mi[4]) : -1;
    local.dwInterface = hi >= 0 && lo >= 0 ? static_cast<DWORD>(hi * 16 + lo) : 0;
  }
}

DWORD zvcam::OpenInstance(ZvCamDeviceContext* ctx, DEVINST devInst, std::span<const ClassRule> rules) {
  if (!ctx) return ERROR_INVALID_PARAMETER;
  ZvCamDeviceContext local;
  std::memset(&local, 0, sizeof local);
  std::memcpy(local.magic, ZV_CONTEXT_MAGIC, 4);

  const std::wstring id = zvcam::InstanceId(devInst);
  // A stale instance has no id; an empty one would enumerate every device.
  if (id.empty()) return ERROR_NO_MORE_ITEMS;
  DevSet set;
  if (DWORD e = set.Get(nullptr, id.c_str(), DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE)) return e;
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  if (!SetupDiEnumDeviceInfo(set.Handle(), 0, &d)) return EnumError();

  WCHAR cls[ZV_NAME_CHARS];
  zvcam::ReadText(set.Handle(), &d, SPDRP_CLASS, cls, ZV_NAME_CHARS);
  static constexpr ClassRule kOther = {L"", 0, 0, kAttachOther, &KSCATEGORY_AUDIO};
  const ClassRule* rule = &kOther;
  for (const ClassRule& r : rules)
    if (std::wcsncmp(cls, r.prefix, std::wcslen(r.prefix)) == 0) {
      rule = &r;
      break;
    }
  local.dwClassKind = rule->classKind;
  local.dwExClassKind = rule->exClassKind;
  const DWORD mode = rule->attachMode;
  ReadIdentity(set.Handle(), &d, id, local);

  local.dwAncestorCount = 1;
  DEVINST walkFrom = devInst;
  if (StrStrIW(id.c_str(), L"MI_"))
    if (CONFIGRET cr = CM_Get_Parent(&walkFrom, devInst, 0)) return cr;

  HANDLE h = nullptr;
  DWORD e = ZvCam_OpenDeviceInterface(devInst, rule->firstInterface, &h);
  if (e) e = ZvCam_OpenDeviceInterface(devInst, &KSCATEGORY_VIDEO, &h);
  if (e) return e;
  set.Destroy();
  if (!ZvProxy_Attach(mode, h, &local.hZvProxyDev)) {
    e = EnumError();
    CloseHandle(h);  // opened without sharing: a leaked handle would block the next open
    return e;
  }
  auto undo = [&](DWORD code) {
    ZvProxy_Release(local.hZvProxyDev.dwTokenA, local.hZvProxyDev.dwTokenB);
    CloseHandle(h);
    return code;
  };

  bool root = false;
  for (DEVINST at = walkFrom; local.dwAncestorCount < ZV_MAX_ANCESTORS;) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, at, 0) != CR_SUCCESS) break;
    local.ancestors[local.dwAncestorCount++] = parent;
    const std::wstring pid = zvcam::InstanceId(parent);
    local.dwHubGeneration = HubGeneration(pid);
    if (IsRootHub(pid)) {
      root = true;
      break;
    }
    at = parent;
  }
  if (!root) return undo(ERROR_FILE_NOT_FOUND);

  local.devInst = devInst;
  local.hInterface = h;
  *ctx = local;

  Sleep(kReadySleepMs);
  BYTE descriptor[18];
  for (DWORD waited = kReadySleepMs; !ZvProxy_GetDeviceDescriptor(ctx->hZvProxyDev, descriptor) &&
                                      GetLastError() == ERROR_NOT_READY && waited < kReadyLimitMs;
       waited += kReadySleepMs)
    Sleep(kReadySleepMs);
  return 0;
}

BOOL ZvCam_IsOpenContext(const ZvCamDeviceContext* ctx) {
  return ctx && std::memcmp(ctx->magic, ZV_CONTEXT_MAGIC, 4) == 0 &&
         (ctx->hZvProxyDev.dwTokenA | ctx->hZvProxyDev.dwTokenB) != 0 && ctx->hInterface &&
         ctx->hInterface != INVALID_HANDLE_VALUE;
}

// Accepts null and a record that is already closed. Name, location and magic are left in place;
// the fields that own something are cleared.
void ZvCam_CloseDeviceInstance(ZvCamDeviceContext* ctx) {
  if (!ctx) return;
  if (ctx->pInfo) {
    ZvCam_FreeParsedConfig(&ctx->pInfo->parsedConfig);
    ZvCam_FreeDeviceInfo(ctx->pInfo);
    // The helpers above free what the structure points to; the structure itself must have come
    // from new.
    delete ctx->pInfo;
    ctx->pInfo = nullptr;
  }
  // Cleared so a second close cannot close a handle value reused since.
  if (ctx->hInterface && ctx->hInterface != INVALID_HANDLE_VALUE) CloseHandle(ctx->hInterface);
  ctx->hInterface = nullptr;
  if (ctx->hZvProxyDev.dwTokenA || ctx->hZvProxyDev.dwTokenB)
    ZvProxy_Release(ctx->hZvProxyDev.dwTokenA, ctx->hZvProxyDev.dwTokenB);
  ctx->devInst = 0;
  // An empty token makes a second close skip the release.
  ctx->hZvProxyDev = {};
  ctx->dwAncestorCount = 0;
}
