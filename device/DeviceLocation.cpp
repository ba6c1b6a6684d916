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
  fromA = StrStrIW(a, L"USBROOT(");
  fromB = StrStrIW(b, L"USBROOT(");
  if (fromA && fromB) return;
  fromA = StrStrIW(a, L"RHUB");
  fromB = StrStrIW(b, L"RHUB");
  if (fromA && fromB) return;
  fromA = a;
  fromB = b;
}

}  // namespace

bool zvcam::CutLocations(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, std::wstring& a,
                         std::wstring& b) {
  // An unreadable place is nowhere: never the same as another.
  if (!now->szLocation[0] || !old->szLocation[0]) return false;
  const WCHAR* fa = nullptr;
  const WCHAR* fb = nullptr;
  FromMarker(now->szLocation, old->szLocation, fa, fb);
  a = fa;
  b = fb;
  const size_t ma = a.find(L"USBMI("), mb = b.find(L"USBMI(");
  if (ma != std::wstring::npos && mb != std::wstring::npos) {
    a.resize(ma);
    b.resize(mb);
  }
  return true;
}

BOOL ZvCam_IsSameLocation(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, DWORD resetMode,
                          DWORD resetCommand, BOOL chain) {
  if (!now || !old) return 0;
  if (now->dwAncestorCount != old->dwAncestorCount) return 0;
  if (chain || !g_bVistaOrLater) {
    const DWORD n = std::min<DWORD>(now->dwAncestorCount, ZV_MAX_ANCESTORS);
    return std::memcmp(now->ancestors, old->ancestors, n * sizeof(DWORD)) == 0;
  }
  if (resetMode == 2 && resetCommand == 7 && now->dwInterface == 2) return 0;
  std::wstring a, b;
  return zvcam::CutLocations(now, old, a, b) && a == b;
}
