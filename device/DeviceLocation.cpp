// Whether a device found after a reset sits where the old one was.
#include <cstring>
#include <cwchar>
#include <string>

#include "device/DeviceSetupText.h"
#include "device/ZvCamDevice.h"

namespace {

// The path from its root marker on: "USBROOT(" in both, else "RHUB" in both;
// neither gives the whole path.
void FromMarker(const WCHAR* a, const WCHAR* b, const WCHAR*& fromA, const WCHAR*& fromB) {
  fromA = zvcam::StrStrI(a, L"USBROOT(");
  fromB = zvcam::StrStrI(b, L"USBROOT(");
  if (fromA && fromB) return;
  fromA = zvcam::StrStrI(a, L"RHUB");
  fromB = zvcam::StrStrI(b, L"RHUB");
  if (fromA && fromB) return;
  fromA = a;
  fromB = b;
}

}  // namespace

BOOL ZvCam_IsSameLocation(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, DWORD resetMode,
                          DWORD resetCommand, BOOL chain) {
  if (!now || !old) return 0;
  if (now->dwAncestorCount != old->dwAncestorCount) return 0;
  if (chain || !g_bVistaOrLater) {
    const DWORD n = std::min<DWORD>(now->dwAncestorCount, ZV_MAX_ANCESTORS);
    return std::memcmp(now->ancestors, old->ancestors, n * sizeof(DWORD)) == 0;
  }
  if (resetMode == 2 && resetCommand == 7 && now->dwInterface == 2) return 0;
  // An unreadable place is nowhere: never the same as another.
  if (!now->szLocation[0] || !old->szLocation[0]) return 0;
  const WCHAR* a = nullptr;
  const WCHAR* b = nullptr;
  FromMarker(now->szLocation, old->szLocation, a, b);
  std::wstring ta = a, tb = b;
  const size_t ma = ta.find(L"USBMI("), mb = tb.find(L"USBMI(");
  if (ma != std::wstring::npos && mb != std::wstring::npos) {
    ta.resize(ma);
    tb.resize(mb);
  }
  return ta == tb;
}
