// The driver files: existence, file versions and their order, removal.
#include <win/file.h>
#include <win/sysdirs.h>
#include <win/sysinfo.h>
#include <win/text.h>
#include <win/version.h>

#include <cwchar>
#include <vector>

#include "device/proxy_installer.h"

// pszOut must hold MAX_PATH characters. ZelUpx typically gives
// C:\Windows\System32\drivers\ZelUpx.sys.
void ZvProxy_InstalledPath(LPCWSTR pszName, WCHAR* pszOut) {
  WCHAR szSystem[MAX_PATH] = {};
  GetSystemDirectoryW(szSystem, MAX_PATH);
  std::swprintf(pszOut, MAX_PATH, L"%ls\\drivers\\%ls.sys", szSystem, pszName);
}

void ZvProxy_ServiceKey(LPCWSTR pszName, WCHAR* pszOut) {
  std::swprintf(pszOut, MAX_PATH, L"System\\CurrentControlSet\\SERVICES\\%ls", pszName);
}

// A directory of that name does not count as the file.
int ZvProxy_FileExists(LPCWSTR pszPath) {
  const DWORD dwAttr = GetFileAttributesW(pszPath);
  return dwAttr != INVALID_FILE_ATTRIBUTES && !(dwAttr & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int ZvProxy_FileExistsByOpen(LPCWSTR pszPath) {
  HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile != INVALID_HANDLE_VALUE) {
    CloseHandle(hFile);
    return 1;
  }
  // Only "file not found" counts as absent. Other errors, such as access denied, count as present.
  return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 1;
}

// Returns 0 and leaves pVersion untouched when the file has no readable version resource.
int ZvProxy_GetFileVersion(LPCWSTR pszPath, ZvProxyFileVersion* pVersion) {
  DWORD dwHandle = 0;
  const DWORD cbInfo = GetFileVersionInfoSizeW(pszPath, &dwHandle);
  if (!cbInfo) return 0;
  std::vector<BYTE> info(cbInfo);
  if (!GetFileVersionInfoW(pszPath, 0, cbInfo, info.data())) return 0;
  VS_FIXEDFILEINFO* pFixed = nullptr;
  UINT cbFixed = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<LPVOID*>(&pFixed), &cbFixed) || !pFixed) return 0;
  // pFixed points into info, so the parts are copied out before the vector goes. Each DWORD packs
  // two: 0x00010005 is major 1, minor 5.
  pVersion->wMajor = HIWORD(pFixed->dwFileVersionMS);
  pVersion->wMinor = LOWORD(pFixed->dwFileVersionMS);
  pVersion->wBuild = HIWORD(pFixed->dwFileVersionLS);
  pVersion->wRevision = LOWORD(pFixed->dwFileVersionLS);
  return 1;
}

// In order of significance: 1.5.0.0 is older than 2.0.0.0.
int ZvProxy_CompareFileVersion(LPCWSTR pszCandidate, LPCWSTR pszExisting) {
  ZvProxyFileVersion cand{}, exist{};
  // 1 means take the candidate, and an unreadable version on either side counts as that. Equal
  // versions give 0.
  if (!ZvProxy_GetFileVersion(pszCandidate, &cand) || !ZvProxy_GetFileVersion(pszExisting, &exist)) return 1;
  const WORD a[] = {cand.wMajor, cand.wMinor, cand.wBuild, cand.wRevision};
  const WORD b[] = {exist.wMajor, exist.wMinor, exist.wBuild, exist.wRevision};
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : 0;
  return 0;
}

// Strictly above: build 14392 gives 0, 14393 gives 1, and so does an unreadable file give 0.
int ZvProxy_IsBuildAbove14392(LPCWSTR pszPath) {
  ZvProxyFileVersion v{};
  return ZvProxy_GetFileVersion(pszPath, &v) && v.wBuild > 14392 ? 1 : 0;
}

BOOL ZvProxy_DeleteDriverFile(ZvProxyInstaller* pRec) {
  WCHAR szInstalled[MAX_PATH];
  ZvProxy_InstalledPath(pRec->pszDriverName, szInstalled);
  // Without WOW64 the system path already names the real directory.
  if (!pRec->bIsWow64) return DeleteFileW(szInstalled);
  HMODULE hKernel = LoadLibraryW(L"kernel32.dll");
  auto pfnDisable = ZvResolve<PFN_Wow64DisableWow64FsRedirection>(hKernel, "Wow64DisableWow64FsRedirection");
  auto pfnRevert = ZvResolve<PFN_Wow64RevertWow64FsRedirection>(hKernel, "Wow64RevertWow64FsRedirection");
  PVOID pOld = nullptr;
  // Under WOW64, System32 is redirected to the 32-bit directory. If redirection cannot be switched
  // off, nothing is deleted, because the path would name a different file.
  if (!pfnDisable || !pfnRevert || !pfnDisable(&pOld)) {
    if (hKernel) FreeLibrary(hKernel);
    return FALSE;
  }
  const BOOL bDeleted = DeleteFileW(szInstalled);
  // Redirection is a per-thread setting, so it is restored right after the delete, before the
  // module that holds the function is released.
  pfnRevert(pOld);
  FreeLibrary(hKernel);
  return bDeleted;
}
