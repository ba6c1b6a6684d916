// The driver calls and the request record.
#include "device/proxy_driver.h"

#include <cstring>

namespace {

bool DriverOpen() { return g_ZvProxy.hDevice && g_ZvProxy.hDevice != INVALID_HANDLE_VALUE; }

constexpr ULONGLONG kLow32 = 0xFFFFFFFFull;

// Going through the unsigned ULONG_PTR extends a 32-bit address with zeros: 0x80000000 stays
// 0x80000000 in 64 bits.
ULONGLONG Address(const void* p) { return static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(p)); }

// Sends one record; with out, the record is both input and output.
BOOL Send(DWORD code, const ZvProxyRequest& r, ZvProxyRequest* out) {
  // Sized for the larger layout so that one buffer serves both; size tells how much of it is in
  // use.
  BYTE record[sizeof(ZvProxyRequest64)];
  const BOOL wide = ZvProxy_UseWideLayout();
  const DWORD size = ZvProxy_EncodeRequest(r, wide, record);
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD returned = 0;
  if (!DeviceIoControl(g_ZvProxy.hDevice, code, record, size, out ? record : nullptr, out ? size : 0, &returned,
                       nullptr))
    return FALSE;
  // Only the tokens are copied back, and only after a successful call, so a failure leaves *out as
  // the caller set it.
  if (out) {
    if (wide) {
      ZvProxyRequest64 r64;
      std::memcpy(&r64, record, sizeof r64);
      out->dwTokenA = r64.dwTokenA;
      out->dwTokenB = r64.dwTokenB;
    } else {
      ZvProxyRequest32 r32;
      std::memcpy(&r32, record, sizeof r32);
      out->dwTokenA = r32.dwTokenA;
      out->dwTokenB = r32.dwTokenB;
    }
  }
  return TRUE;
}

}  // namespace

// The layout follows the kernel's pointer width, not the process's: a 32-bit process under WOW64
// uses the wide one, and only a 32-bit process on a 32-bit system uses the narrow one.
BOOL ZvProxy_UseWideLayout() { return g_bWow64 || sizeof(void*) == 8; }

DWORD ZvProxy_EncodeRequest(const ZvProxyRequest& r, BOOL bWide, BYTE (&record)[sizeof(ZvProxyRequest64)]) {
  std::memset(record, 0, sizeof record);
  if (bWide) {
    ZvProxyRequest64 w{};
    w.hInterface = r.hInterface;
    w.dwTokenA = r.dwTokenA;
    w.dwTokenB = r.dwTokenB;
    w.qwUrb = r.qwUrb;
    w.dwTimeout = r.dwTimeout;
    w.dwAttachMode = r.dwAttachMode;
    std::memcpy(record, &w, sizeof w);
    return sizeof w;
  }
  // A value too wide for the narrow record is refused instead of cut: 0x100000000 would otherwise
  // turn into 0. Send reports the returned 0 as ERROR_INVALID_PARAMETER.
  if (r.hInterface > kLow32 || r.qwUrb > kLow32) return 0;
  ZvProxyRequest32 n{};
  n.hInterface = static_cast<DWORD>(r.hInterface);
  n.dwTokenA = r.dwTokenA;
  n.dwTokenB = r.dwTokenB;
  n.dwUrb = static_cast<DWORD>(r.qwUrb);
  n.dwTimeout = r.dwTimeout;
  n.dwAttachMode = r.dwAttachMode;
  std::memcpy(record, &n, sizeof n);
  return sizeof n;
}

BOOL ZvProxy_Attach(DWORD dwAttachMode, HANDLE hInterface, ZvProxyToken* pToken) {
  // Cleared before any check, so each failure path leaves the caller with a zero token.
  if (pToken) *pToken = {0, 0};
  if (!pToken || !hInterface || hInterface == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!DriverOpen()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  ZvProxyRequest r{};
  r.hInterface = Address(hInterface);
  r.dwAttachMode = dwAttachMode;
  ZvProxyRequest out{};
  if (!Send(IOCTL_ZELUPX_ATTACH, r, &out)) return FALSE;
  *pToken = {out.dwTokenA, out.dwTokenB};
  return TRUE;
}

// The two values are those ZvProxy_Attach returned. Nothing is read back, so Send gets no output
// record.
BOOL ZvProxy_Release(DWORD dwTokenA, DWORD dwTokenB) {
  if (!DriverOpen()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  ZvProxyRequest r{};
  r.dwTokenA = dwTokenA;
  r.dwTokenB = dwTokenB;
  return Send(IOCTL_ZELUPX_RELEASE, r, nullptr);
}

// The record carries only the address of the URB. The buffer must stay valid during the call, and
// Run reads the status and length back from that same buffer.
BOOL ZvProxy_SubmitUrb(DWORD dwTokenA, DWORD dwTokenB, PVOID pUrb, DWORD dwTimeout) {
  if (!DriverOpen()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  ZvProxyRequest r{};
  r.dwTokenA = dwTokenA;
  r.dwTokenB = dwTokenB;
  r.qwUrb = Address(pUrb);
  r.dwTimeout = dwTimeout;
  return Send(IOCTL_ZELUPX_SUBMIT_URB, r, nullptr);
}
