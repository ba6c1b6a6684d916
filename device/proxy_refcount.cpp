// The driver's "RefCount" and the machine-wide mutex that serialises it with
// installing and removing the service.
#include <win/registry.h>
#include <win/sync.h>

#include "device/proxy_installer.h"

int ZvProxy_ReadRefCount(HKEY hRoot, LPCWSTR pszSubKey, LPCWSTR pszValueName, DWORD* pdwValue) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(hRoot, pszSubKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return 0;
  DWORD dwValue = 0, dwType = 0, cbData = sizeof dwValue;
  const LSTATUS status = RegQueryValueExW(hKey, pszValueName, nullptr, &dwType, reinterpret_cast<LPBYTE>(&dwValue), &cbData);
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS || cbData != sizeof dwValue) return 0;
  *pdwValue = dwValue;
  return 1;
}

// An abandoned mutex (its owner died) is held all the same.
void ZvProxy_LockRefCount(ZvProxyInstaller* pRec) {
  if (pRec->hRefCountMutex) WaitForSingleObject(pRec->hRefCountMutex, INFINITE);
}

void ZvProxy_UnlockRefCount(ZvProxyInstaller* pRec) {
  if (pRec->hRefCountMutex) ReleaseMutex(pRec->hRefCountMutex);
}
