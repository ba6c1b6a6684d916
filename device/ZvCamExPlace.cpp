// The extended same-place test with companion ports, the single-device
// queries and the reset variants.
#include <win/cfgmgr.h>
#include <win/io.h>
#include <win/sync.h>
#include <win/text.h>
#include <win/usbioctl.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <cwchar>
#include <string>

#include "device/CamDev.h"
#include "device/DeviceSetupText.h"
#include "device/UsbTreeWalker.h"
#include "device/ZvCamExInternal.h"
#include "device/ZvCamEx.h"

namespace {

// Written by the companion-port query, read by the same-place test.
DWORD g_companionPort = 0;

constexpr int kMaxClimb = 5;
constexpr WCHAR kPortMark[] = L"#USB(";
constexpr size_t kPortMarkChars = 5;

// The port inside the first "#USB(...)" and where the path goes on after it.
bool SplitAtPort(const std::wstring& path, size_t& mark, DWORD& port, size_t& rest) {
  mark = path.find(kPortMark);
  if (mark == std::wstring::npos) return false;
  const size_t close = path.find(L')', mark + kPortMarkChars);
  if (close == std::wstring::npos) return false;
  port = static_cast<DWORD>(std::wcstoul(path.c_str() + mark + kPortMarkChars, nullptr, 10));
  rest = close + 1;
  return true;
}

// No register table yet: the second variant then resets as the first.
constexpr std::span<const ZvResetRegister> kResetRegisters{};

}  // namespace

BOOL ZvCamEx_IsSameLocation(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, DWORD resetMode,
                            DWORD resetCommand, BOOL chain) {
  if (ZvCam_IsSameLocation(now, old, resetMode, resetCommand, chain)) return 1;
  if (!now || !old || chain || !g_bVistaOrLater || now->dwAncestorCount != old->dwAncestorCount) return 0;
  if (resetMode == 2 && resetCommand == 7 && now->dwInterface == 2) return 0;
  std::wstring a, b;
  if (!g_companionPort || !zvcam::CutLocations(now, old, a, b)) return 0;
  size_t markA = 0, markB = 0, restA = 0, restB = 0;
  DWORD portA = 0, portB = 0;
  if (!SplitAtPort(a, markA, portA, restA) || !SplitAtPort(b, markB, portB, restB)) return 0;
  if (a.compare(0, markA + kPortMarkChars, b, 0, markB + kPortMarkChars) != 0) return 0;
  if (a.compare(restA, std::wstring::npos, b, restB, std::wstring::npos) != 0) return 0;
  return portA == g_companionPort || portB == g_companionPort;
}

DWORD ZvCamEx_GetKeptCompanionPort() { return g_companionPort; }

DWORD ZvCamEx_GetCompanionPort(const ZvCamDeviceContext* ctx, DEVINST devInst) {
  if (!devInst && ctx) devInst = ctx->devInst;
  // The device just below the root hub, at most five parents up.
  DEVINST below = devInst, root = 0;
  for (int i = 0; i < kMaxClimb && !root; ++i) {
    DEVINST parent = 0;
    if (CM_Get_Parent(&parent, below, 0) != CR_SUCCESS) return 0;
    if (StrStrIW(zvcam::InstanceId(parent).c_str(), L"ROOT_HUB"))
      root = parent;
    else
      below = parent;
  }
  DWORD port = 0;
  if (!root || ZvCamEx_GetPortAddress(below, &port)) return 0;
  HANDLE hub = nullptr;
  if (ZvCam_OpenDeviceInterface(root, &GUID_DEVINTERFACE_USB_HUB, &hub)) return 0;
  // The fixed part first for the whole length, then the whole reply.
  USB_PORT_CONNECTOR_PROPERTIES head{};
  head.ConnectionIndex = port;
  DWORD got = 0;
  bool ok = DeviceIoControl(hub, IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES, &head, sizeof head, &head, sizeof head, &got,
                            nullptr) &&
            got >= sizeof head && head.ActualLength >= sizeof head;
  USHORT companion = 0;
  if (ok) {
    std::vector<BYTE> reply(head.ActualLength);
    std::memcpy(reply.data(), &head, sizeof head);
    ok = DeviceIoControl(hub, IOCTL_USB_GET_PORT_CONNECTOR_PROPERTIES, reply.data(), sizeof head, reply.data(),
                         static_cast<DWORD>(reply.size()), &got, nullptr) &&
         got >= sizeof head;
    if (ok) std::memcpy(&companion, reply.data() + offsetof(USB_PORT_CONNECTOR_PROPERTIES, CompanionPortNumber),
                        sizeof companion);
  }
  CloseHandle(hub);
  if (!ok) return 0;
  g_companionPort = companion;
  return companion;
}

DWORD ZvCamEx_GetDevInstPdoName(DEVINST devInst, WCHAR* buf, DWORD* ioSizeBytes) {
  return GetDevInstPdoName(devInst, buf, ioSizeBytes);
}

DWORD ZvCamEx_GetDevInstPdoNameA(DEVINST devInst, char* buf, DWORD* ioSizeBytes) {
  if (!ioSizeBytes) return ERROR_INVALID_PARAMETER;
  DWORD wideBytes = 0;
  if (DWORD e = GetDevInstPdoName(devInst, nullptr, &wideBytes); e != ERROR_INSUFFICIENT_BUFFER) return e;
  std::vector<WCHAR> wide(wideBytes / sizeof(WCHAR) + 1, 0);
  if (DWORD e = GetDevInstPdoName(devInst, wide.data(), &wideBytes)) return e;
  const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_GEN_FAILURE);
  if (!buf || static_cast<DWORD>(needed) > *ioSizeBytes) {
    *ioSizeBytes = static_cast<DWORD>(needed);
    return ERROR_INSUFFICIENT_BUFFER;
  }
  WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, buf, needed, nullptr, nullptr);
  *ioSizeBytes = static_cast<DWORD>(needed);
  return 0;
}

DWORD ZvCamEx_GetPortAddress(DEVINST devInst, DWORD* address) {
  if (!address) return ERROR_INVALID_PARAMETER;
  zvcam::DevSet set;
  SP_DEVINFO_DATA d{};
  if (DWORD e = set.GetInstance(zvcam::InstanceId(devInst), d)) return e;
  DWORD type = 0, value = 0, needed = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set.Handle(), &d, SPDRP_ADDRESS, &type, reinterpret_cast<BYTE*>(&value),
                                         sizeof value, &needed))
    return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  *address = value;
  return 0;
}

DWORD ZvCamEx_GetPortAddressByte(DEVINST devInst, BYTE* address) {
  if (!address) return ERROR_INVALID_PARAMETER;
  DWORD value = 0;
  if (DWORD e = ZvCamEx_GetPortAddress(devInst, &value)) return e;
  *address = static_cast<BYTE>(value);
  return 0;
}

DWORD ZvCamEx_ReenumerateTree() {
  DEVINST root = 0;
  if (CONFIGRET cr = CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL)) return cr;
  return CM_Reenumerate_DevNode(root, CM_REENUMERATE_NORMAL);
}

namespace {

DWORD Reset(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, LONG budgetMs, HANDLE hReconnect, DWORD waitMs,
            BOOL fillAncestor, std::span<const ZvResetRegister> registers) {
  ZvReopenOptions options;
  options.slicedWait = true;
  options.registers = registers;
  if (fillAncestor)
    options.fillAncestor = [](ZvCamDeviceContext* c) { CUsbTreeWalker().FillParentPort(c, c->devInst, 1); };
  // A camera comes back in the still-image and camera list; any device may
  // come back at its port's companion.
  options.probe = ZvCamEx_ProbeCapabilities;
  options.open = [](const ZvCamDeviceContext* old, ZvCamDeviceContext* c, DWORD n) {
    return zvcamex::OpenDevice(c, n, old->dwExClassKind == ZV_EXCLASS_CAMERA ? 1 : 0);
  };
  options.samePlace = ZvCamEx_IsSameLocation;
  // The current handle follows the context it was borrowed from.
  const bool current = ctx && ctx->hInterface && ctx->hInterface == ZvCamEx_GetCurrentHandle();
  const DWORD r =
      CCamDev::ReopenZvCam(ctx, mode, cmd, 0, FALSE, FALSE, FALSE, FALSE, budgetMs, hReconnect, waitMs, options);
  if (current) zvcamex::SetCurrentHandle(ctx->hInterface);  // null once the context is closed
  return r;
}

}  // namespace

DWORD ZvCamEx_ResetAndReopen(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, LONG budgetMs, HANDLE hReconnect,
                             DWORD waitMs, BOOL fillAncestor) {
  return Reset(ctx, mode, cmd, budgetMs, hReconnect, waitMs, fillAncestor, {});
}

DWORD ZvCamEx_ResetAndReopenWithRegisters(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, LONG budgetMs,
                                          HANDLE hReconnect, DWORD waitMs, BOOL fillAncestor) {
  return Reset(ctx, mode, cmd, budgetMs, hReconnect, waitMs, fillAncestor, kResetRegisters);
}
