// The ANSI forms of device setup, over the wide ones: each asks the wide
// form and converts its texts to the ANSI code page.
#include <win/errors.h>
#include <win/registry.h>
#include <win/setupapi.h>
#include <win/text.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Copies text (with its terminator) when it fits, after reporting its size.
BOOL Deliver(const std::string& text, size_t offset, void* out, DWORD outSize, PDWORD requiredSize) {
  const DWORD needed = static_cast<DWORD>(offset + text.size() + 1);
  if (requiredSize) *requiredSize = needed;
  if (!out || outSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(static_cast<BYTE*>(out) + offset, text.c_str(), text.size() + 1);
  return TRUE;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, LPCSTR enumerator, HWND parent, DWORD flags) {
  const std::wstring wide = enumerator ? win::AnsiToWide(enumerator) : std::wstring();
  return SetupDiGetClassDevsW(classGuid, enumerator ? wide.c_str() : nullptr, parent, flags);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD detailSize, PDWORD requiredSize,
                                      PSP_DEVINFO_DATA device) {
  if (!detail && detailSize) return Fail(ERROR_INVALID_USER_BUFFER);
  if (detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return Fail(ERROR_INVALID_USER_BUFFER);
  DWORD wideSize = 0;
  if (!SetupDiGetDeviceInterfaceDetailW(set, data, nullptr, 0, &wideSize, nullptr) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::vector<BYTE> buf(wideSize);
  auto* wide = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(buf.data());
  wide->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, data, wide, wideSize, nullptr, device)) return FALSE;
  return Deliver(win::WideToAnsi(wide->DevicePath), offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath), detail,
                 detailSize, requiredSize);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property, PDWORD regType,
                                       PBYTE buffer, DWORD bufferSize, PDWORD requiredSize) {
  if (!buffer && bufferSize) return Fail(ERROR_INVALID_USER_BUFFER);
  DWORD type = 0, wideSize = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, nullptr, 0, &wideSize) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::vector<BYTE> wide(wideSize);
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, property, &type, wide.data(), wideSize, nullptr)) return FALSE;
  if (regType) *regType = type;
  std::string bytes(wide.begin(), wide.end());
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    // Every terminator converts with the text, so a multi-sz stays one.
    bytes = win::WideToAnsi(std::wstring_view(reinterpret_cast<const WCHAR*>(wide.data()), wideSize / sizeof(WCHAR)));
  }
  const DWORD needed = static_cast<DWORD>(bytes.size());
  if (requiredSize) *requiredSize = needed;
  if (bufferSize < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, bytes.data(), needed);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO set, PSP_DEVINFO_DATA device, LPSTR id, DWORD idSize, PDWORD requiredSize) {
  if (!id && idSize) return Fail(ERROR_INVALID_USER_BUFFER);
  DWORD chars = 0;
  if (!SetupDiGetDeviceInstanceIdW(set, device, nullptr, 0, &chars) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return FALSE;
  std::vector<WCHAR> wide(chars);
  if (!SetupDiGetDeviceInstanceIdW(set, device, wide.data(), chars, nullptr)) return FALSE;
  return Deliver(win::WideToAnsi(wide.data()), 0, id, idSize, requiredSize);
}
