#include "device/DeviceSetupText.h"

#include <win/registry.h>

#include <vector>

namespace zvcam {

DWORD DevSet::Get(const GUID* classGuid, PCWSTR enumerator, DWORD flags) {
  Destroy();
  // A stale error from an earlier call must not reject a good set.
  SetLastError(0);
  HDEVINFO set = SetupDiGetClassDevsW(classGuid, enumerator, nullptr, flags);
  const DWORD error = GetLastError();
  const bool valid = set && set != INVALID_HANDLE_VALUE;
  if (valid && (error == 0 || error == ERROR_NOT_ALL_ASSIGNED)) {
    set_ = set;
    return 0;
  }
  if (valid) SetupDiDestroyDeviceInfoList(set);
  return error ? error : ERROR_GEN_FAILURE;
}

DWORD DevSet::GetInstance(const std::wstring& id, SP_DEVINFO_DATA& d) {
  if (id.empty()) return ERROR_NO_MORE_ITEMS;
  if (DWORD e = Get(nullptr, id.c_str(), DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE)) return e;
  d = {};
  d.cbSize = sizeof d;
  if (SetupDiEnumDeviceInfo(set_, 0, &d)) return 0;
  return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_NO_MORE_ITEMS);
}

void DevSet::Destroy() {
  if (set_) SetupDiDestroyDeviceInfoList(set_);
  set_ = nullptr;
}

DWORD ReadText(HDEVINFO set, SP_DEVINFO_DATA* d, DWORD property, WCHAR* field, DWORD chars) {
  field[0] = 0;
  DWORD type = 0, needed = 0;
  // One character short of the field: registry text need not be terminated.
  if (!SetupDiGetDeviceRegistryPropertyW(set, d, property, &type, reinterpret_cast<BYTE*>(field),
                                         (chars - 1) * sizeof(WCHAR), &needed)) {
    field[0] = 0;
    return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
  }
  field[chars - 1] = 0;
  // needed counts bytes, so 10 puts the terminator at index 5.
  if (needed / sizeof(WCHAR) < chars) field[needed / sizeof(WCHAR)] = 0;
  return 0;
}

void ReadFirstLocation(HDEVINFO set, SP_DEVINFO_DATA* d, WCHAR* field, DWORD maxChars) {
  field[0] = 0;
  DWORD type = 0, needed = 0;
  SetupDiGetDeviceRegistryPropertyW(set, d, SPDRP_LOCATION_PATHS, &type, nullptr, 0, &needed);
  if (!needed) return;
  // The two extra zero characters make the copy loop meet a terminator even when the registry text
  // lacks one.
  std::vector<WCHAR> buf(needed / sizeof(WCHAR) + 2, 0);
  if (!SetupDiGetDeviceRegistryPropertyW(set, d, SPDRP_LOCATION_PATHS, &type, reinterpret_cast<BYTE*>(buf.data()),
                                         needed, &needed))
    return;
  DWORD i = 0;
  // field must have room for maxChars + 1 characters.
  for (; i < maxChars && buf[i]; ++i) field[i] = buf[i];
  field[i] = 0;
}

std::wstring InstanceId(DEVINST devInst) {
  WCHAR id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDW(devInst, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return L"";
  return id;
}

}  // namespace zvcam
