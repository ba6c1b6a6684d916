// Installs, starts and opens the proxy driver ZelUpx, and removes it when the
// last process on the machine leaves ("RefCount" under its service key, read
// under the machine-wide mutex "RefCountMutex_2021_07_08").
#pragma once
#include <win/registry.h>
#include <win/sysinfo.h>
#include <win/types.h>

#define ZVPROXY_ARCH_X86 0
#define ZVPROXY_ARCH_X64 1
#define ZVPROXY_ARCH_ARM64 3
#define ZVPROXY_ARCH_UNSUPPORTED 4
#define ZVPROXY_IMAGE_COUNT 4

struct ZvProxyInstaller {
  LPCWSTR pszDriverName;
  const BYTE* pImages[ZVPROXY_IMAGE_COUNT];  // by architecture index; index 2 has none
  DWORD dwImageSizes[ZVPROXY_IMAGE_COUNT];
  HANDLE hDevice;  // the open device object, null when closed
  BOOL bIsWow64;
  DWORD dwArchIndex;
  HANDLE hRefCountMutex;  // created on first need
};

struct ZvProxyFileVersion {
  WORD wMajor, wMinor, wBuild, wRevision;
};

// The process's installer record; the transport sends through its hDevice.
extern ZvProxyInstaller g_ZvProxy;
// The process runs under WOW64 (selects the request layouts); set by ZvProxy_Open.
extern BOOL g_bWow64;

int ZvProxy_Open();
int ZvProxy_Close();
int ZvProxy_InstallAndOpen(ZvProxyInstaller* pRec);
int ZvProxy_CloseAndUninstall(ZvProxyInstaller* pRec);

// Fills the record's name and images from the embedded resources.
void ZvProxy_FillRecord(ZvProxyInstaller* pRec);
// Library setting, settable only through this call: a driver file to install
// in place of the embedded image (empty or null: none).
void ZvProxy_SetDriverSource(LPCWSTR pszPath);

BOOL ZvProxy_GetArchIndex(DWORD* pdwIndex);
BOOL ZvProxy_IsWow64();
int ZvProxy_ReadRefCount(HKEY hRoot, LPCWSTR pszSubKey, LPCWSTR pszValueName, DWORD* pdwValue);
void ZvProxy_LockRefCount(ZvProxyInstaller* pRec);
void ZvProxy_UnlockRefCount(ZvProxyInstaller* pRec);

int ZvProxy_CreateService(LPCWSTR pszServiceName, LPCWSTR pszTargetPath, LPCWSTR pszSourcePath);
int ZvProxy_DeleteService(LPCWSTR pszServiceName);
BOOL ZvProxy_DeleteDriverFile(ZvProxyInstaller* pRec);

int ZvProxy_FileExists(LPCWSTR pszPath);
int ZvProxy_FileExistsByOpen(LPCWSTR pszPath);
int ZvProxy_GetFileVersion(LPCWSTR pszPath, ZvProxyFileVersion* pVersion);
// 1 when the candidate is newer than the existing file, or either version cannot be read.
int ZvProxy_CompareFileVersion(LPCWSTR pszCandidate, LPCWSTR pszExisting);
int ZvProxy_IsBuildAbove14392(LPCWSTR pszPath);

// Kernel32 exports are looked up at run time; void(*)() is the cast go-between gcc accepts.
template <class F>
F ZvResolve(HMODULE hModule, LPCSTR pszName) {
  FARPROC p = hModule ? GetProcAddress(hModule, pszName) : nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Paths of the installer, each in a buffer of MAX_PATH characters.
void ZvProxy_InstalledPath(LPCWSTR pszName, WCHAR* pszOut);
void ZvProxy_ServiceKey(LPCWSTR pszName, WCHAR* pszOut);
