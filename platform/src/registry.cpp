/*
 * Implements the Windows registry calls over a simulated hive. Each call first turns its HKEY into
 * a path and access mask, then works inside a RegistryHive::Read or Update callback that passes
 * its result out through a captured status. An open handle stores a path rather than a pointer to
 * the key, so a key deleted in the meantime is noticed when the path is looked up again and
 * reported as ERROR_KEY_DELETED. The Update callbacks return true only when they changed the hive.
 */
#include <platform/kobject.h>
#include <sim/registry_hive.h>
#include <win/registry.h>

#include <cstring>
#include <string>

namespace {

// An open key: its path in the hive and the access it was opened with.
class RegistryKeyObject : public platform::KernelObject {
 public:
  // Path and access are fixed when the handle is opened, so two handles to one key can carry
  // different rights.
  RegistryKeyObject(std::wstring path, REGSAM access) : path(std::move(path)), access(access) {}
  const std::wstring path;
  const REGSAM access;
};

struct Root {
  HKEY key;
  const wchar_t* name;
};
// Predefined handles are constants, not entries in the handle table. Their names form the first
// component of the paths built below them.
const Root kRoots[] = {
    {HKEY_CLASSES_ROOT, L"HKCR"},
    {HKEY_CURRENT_USER, L"HKCU"},
    {HKEY_LOCAL_MACHINE, L"HKLM"},
    {HKEY_USERS, L"HKU"},
};

struct Opened {
  std::wstring path;
  REGSAM access = 0;
  bool predefined = false;
};

// Tries the predefined roots first, which have full access, then the handle table. False means the
// handle is neither a root nor an open registry key, and the callers return ERROR_INVALID_HANDLE.
bool Resolve(HKEY key, Opened& out) {
  for (const auto& r : kRoots)
    if (r.key == key) {
      out = {r.name, KEY_ALL_ACCESS, true};
      return true;
    }
  auto object = platform::LookupHandleAs<RegistryKeyObject>(reinterpret_cast<HANDLE>(key));
  if (!object) return false;
  out = {object->path, object->access, false};
  return true;
}

// Windows takes "a\\b", "a\\\\b\\" and "" alike; empty components are dropped.
std::wstring Join(const std::wstring& base, LPCWSTR sub) {
  std::wstring out = base;
  std::wstring part;
  // The terminator is treated like a separator so that the last component is added too. "HKCU"
  // with "a\\b\" gives "HKCU\a\b", and a null or empty sub gives the base itself.
  for (const wchar_t* p = sub ? sub : L"";; ++p) {
    if (*p == L'\\' || *p == 0) {
      if (!part.empty()) out += L'\\' + part;
      part.clear();
      if (*p == 0) break;
    } else {
      part += *p;
    }
  }
  return out;
}

// The handle gets the path as the hive's key records it, not as the caller wrote it.
HKEY NewKeyHandle(const sim::RegistryKey& key, REGSAM access) {
  return reinterpret_cast<HKEY>(platform::InsertHandle(std::make_shared<RegistryKeyObject>(key.path, access)));
}

// A null name means the key's default value, which is stored under the empty name.
const wchar_t* ValueName(LPCWSTR name) { return name ? name : L""; }

}  // namespace

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM samDesired,
                        const SECURITY_ATTRIBUTES*, PHKEY phkResult, LPDWORD lpdwDisposition) {
  Opened base;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  const std::wstring path = Join(base.path, lpSubKey);
  LSTATUS status = ERROR_SUCCESS;
  sim::RegistryHive::Update([&](sim::RegistryHive& hive) {
    // The base key may have been deleted since its handle was opened, so this is checked before
    // anything is created below it.
    if (!hive.Find(base.path)) {
      status = ERROR_KEY_DELETED;
      return false;
    }
    const bool created = hive.Create(path);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewKeyHandle(*hive.Find(path), samDesired);
    // Opening a key that already existed leaves the hive unchanged.
    return created;
  });
  return status;
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  Opened base;
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  const std::wstring path = Join(base.path, lpSubKey);
  LSTATUS status = ERROR_SUCCESS;
  sim::RegistryHive::Read([&](const sim::RegistryHive& hive) {
    const sim::RegistryKey* key = hive.Find(path);
    if (!key) {
      // Tells a missing subkey apart from a base key that has itself been deleted under an open
      // handle.
      status = hive.Find(base.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
      return;
    }
    *phkResult = NewKeyHandle(*key, samDesired);
  });
  return status;
}

// Works as a size query when lpData is null: the type and size are filled in and the call
// succeeds. With a null lpcbData only the type is reported.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  Opened key;
  // Without a size there is no way to know how much fits in the buffer.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (!(key.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  LSTATUS status = ERROR_SUCCESS;
  sim::RegistryHive::Read([&](const sim::RegistryHive& hive) {
    if (!hive.Find(key.path)) {
      status = ERROR_KEY_DELETED;
      return;
    }
    const sim::RegistryValue* value = hive.Value(key.path, ValueName(lpValueName));
    if (!value) {
      status = ERROR_FILE_NOT_FOUND;
      return;
    }
    const DWORD size = static_cast<DWORD>(value->data.size());
    if (lpType) *lpType = value->type;
    if (!lpcbData) return;
    // Nothing is copied when the buffer is too small, but the needed size is still stored below.
    // For 10 bytes of data and a 4-byte buffer, the caller gets ERROR_MORE_DATA and 10, and can
    // try again.
    if (lpData && *lpcbData < size) status = ERROR_MORE_DATA;
    else if (lpData && size) std::memcpy(lpData, value->data.data(), size);
    *lpcbData = size;
  });
  return status;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  Opened key;
  // Null data is accepted with a count of 0 and stores an empty value.
  if (!lpData && cbData) return ERROR_NOACCESS;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  LSTATUS status = ERROR_SUCCESS;
  sim::RegistryHive::Update([&](sim::RegistryHive& hive) {
    sim::RegistryValue value{dwType, std::vector<std::uint8_t>(lpData, lpData + cbData)};
    if (!hive.SetValue(key.path, ValueName(lpValueName), std::move(value))) status = ERROR_KEY_DELETED;
    return status == ERROR_SUCCESS;
  });
  return status;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  Opened key;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (!(key.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  LSTATUS status = ERROR_SUCCESS;
  sim::RegistryHive::Update([&](sim::RegistryHive& hive) {
    // The key is checked first, so a deleted key is not mistaken for a missing value.
    if (!hive.Find(key.path)) status = ERROR_KEY_DELETED;
    else if (!hive.EraseValue(key.path, ValueName(lpValueName))) status = ERROR_FILE_NOT_FOUND;
    return status == ERROR_SUCCESS;
  });
  return status;
}

// As on Windows, the access the handle was opened with does not matter here. An empty subkey name
// on an opened key deletes that key, while null is refused.
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  Opened base;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  if (!Resolve(hKey, base)) return ERROR_INVALID_HANDLE;
  const std::wstring path = Join(base.path, lpSubKey);
  // A root key cannot be deleted.
  if (path.find(L'\\') == std::wstring::npos) return ERROR_ACCESS_DENIED;
  LSTATUS status = ERROR_SUCCESS;
  sim::RegistryHive::Update([&](sim::RegistryHive& hive) {
    if (!hive.Find(path)) status = hive.Find(base.path) ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
    else if (hive.HasSubkeys(path)) status = ERROR_ACCESS_DENIED;
    else hive.Erase(path);
    return status == ERROR_SUCCESS;
  });
  return status;
}

// Closing a root succeeds without doing anything, since it has no entry in the handle table; it
// can be used again afterwards.
LSTATUS RegCloseKey(HKEY hKey) {
  Opened key;
  if (!Resolve(hKey, key)) return ERROR_INVALID_HANDLE;
  if (key.predefined) return ERROR_SUCCESS;
  platform::RemoveHandle(reinterpret_cast<HANDLE>(hKey));
  return ERROR_SUCCESS;
}
