// Install and open, close and uninstall the proxy driver.
#include <tv/driver_resources.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/resources.h>
#include <win/services.h>
#include <win/sync.h>
#include <win/sysdirs.h>
#include <win/sysinfo.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "device/proxy_installer.h"

namespace {

// The name serves as service name, device name and stem of the temporary files, so changing it
// changes all three together.
const WCHAR kDriverName[] = L"ZelUpx";
const WCHAR kRefCountMutexName[] = L"RefCountMutex_2021_07_08";
const WCHAR kRefCountValue[] = L"RefCount";

// Set through ZvProxy_SetDriverSource only: never from files, the environment or the command line.
WCHAR g_szDriverSource[MAX_PATH];

// Ties an architecture index to the resource id of its image. The index is used directly as the
// slot in pImages and dwImageSizes, so it must stay below ZVPROXY_IMAGE_COUNT.
struct ImageResource {
  DWORD dwArchIndex;
  WORD wId;
};
const ImageResource kImageResources[] = {
    {ZVPROXY_ARCH_X86, tv::kDriverResourceX86},
    {ZVPROXY_ARCH_X64, tv::kDriverResourceX64},
    {ZVPROXY_ARCH_ARM64, tv::kDriverResourceArm64},
};

// File-system redirection turned off for the whole install under WOW64.
struct Redirection {
  // Held until the revert has run, because pfnRevert points into this module.
  HMODULE hKernel = nullptr;
  PFN_Wow64RevertWow64FsRedirection pfnRevert = nullptr;
  PVOID pOld = nullptr;
  bool bOff = false;
};

// Redirection is a per-thread state, so this call, the install and TurnRedirectionOn must all run
// on the same thread.
bool TurnRedirectionOff(Redirection& r) {
  r.hKernel = LoadLibraryW(L"kernel32.dll");
  auto pfnDisable = ZvResolve<PFN_Wow64DisableWow64FsRedirection>(r.hKernel, "Wow64DisableWow64FsRedirection");
  r.pfnRevert = ZvResolve<PFN_Wow64RevertWow64FsRedirection>(r.hKernel, "Wow64RevertWow64FsRedirection");
  // Both exports must be found before the disable call, so that redirection is not turned off
  // without a way to turn it back on.
  if (pfnDisable && r.pfnRevert && pfnDisable(&r.pOld)) return r.bOff = true;
  if (r.hKernel) FreeLibrary(r.hKernel);
  r = Redirection{};
  return false;
}

// Does nothing on a record that was not turned off, which lets ZvProxy_InstallAndOpen call it on
// success and failure alike. The revert must come before FreeLibrary.
void TurnRedirectionOn(Redirection& r) {
  if (r.bOff) r.pfnRevert(r.pOld);
  if (r.hKernel) FreeLibrary(r.hKernel);
  r = Redirection{};
}

bool HasBytes(HANDLE hFile, const BYTE* pImage, DWORD cbImage) {
  // The extra byte exposes a file that is longer than the image. For a 100-byte image, a 150-byte
  // file fills all 101 bytes and fails the length test, while a 60-byte file stops at 60.
  std::vector<BYTE> buf(cbImage + 1);
  DWORD cbRead = 0, cbTotal = 0;
  while (cbTotal < buf.size() && ReadFile(hFile, buf.data() + cbTotal, static_cast<DWORD>(buf.size()) - cbTotal, &cbRead, nullptr) &&
         cbRead)
    cbTotal += cbRead;
  return cbTotal == cbImage && std::memcmp(buf.data(), pImage, cbImage) == 0;
}

// The file opened so that nobody can change or delete it while we use it,
// when its bytes are the image's.
HANDLE OpenVerified(LPCWSTR pszPath, const BYTE* pImage, DWORD cbImage) {
  HANDLE hFile = CreateFileW(pszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return hFile;
  if (HasBytes(hFile, pImage, cbImage)) return hFile;
  // This handle shares reading only, so it has to be closed before PrepareTempCopy can copy over
  // the same path.
  CloseHandle(hFile);
  return INVALID_HANDLE_VALUE;
}

bool WriteImage(LPCWSTR pszPath, const BYTE* pImage, DWORD cbImage) {
  HANDLE hFile = CreateFileW(pszPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  DWORD cbWritten = 0;
  // A short write counts as a failure, so a truncated image is not passed on.
  const bool bOk = WriteFile(hFile, pImage, cbImage, &cbWritten, nullptr) && cbWritten == cbImage;
  CloseHandle(hFile);
  return bOk;
}

// The temporary n copy holds the embedded image, whatever was planted there
// before; returned open and checked. The s copy is the intermediate.
HANDLE PrepareTempCopy(const ZvProxyInstaller* pRec, WCHAR* pszN) {
  const BYTE* pImage = pRec->pImages[pRec->dwArchIndex];
  const DWORD cbImage = pRec->dwImageSizes[pRec->dwArchIndex];
  // ZvProxy_FillRecord stores null and 0 for a resource it cannot find, and that ends here before
  // any file is written.
  if (!pImage || !cbImage) return INVALID_HANDLE_VALUE;
  WCHAR szTemp[MAX_PATH] = {}, szS[MAX_PATH];
  GetTempPathW(MAX_PATH, szTemp);
  std::swprintf(pszN, MAX_PATH, L"%ls\\%ls_n.sys", szTemp, pRec->pszDriverName);
  std::swprintf(szS, MAX_PATH, L"%ls\\%ls_s.sys", szTemp, pRec->pszDriverName);
  if (!WriteImage(szS, pImage, cbImage)) {
    DeleteFileW(szS);
    return INVALID_HANDLE_VALUE;
  }
  // An n copy that already has the right bytes is used as it is. Otherwise it is overwritten and
  // checked again, so the result of CopyFileW needs no test: a failed copy shows up as a failed
  // open or a mismatch.
  HANDLE hN = OpenVerified(pszN, pImage, cbImage);
  if (hN == INVALID_HANDLE_VALUE) {
    CopyFileW(szS, pszN, FALSE);
    hN = OpenVerified(pszN, pImage, cbImage);
  }
  DeleteFileW(szS);
  return hN;
}

// Picks the file to install. The returned handle keeps a temporary source
// from being swapped before it is copied (INVALID_HANDLE_VALUE on failure).
HANDLE ChooseSource(const ZvProxyInstaller* pRec, LPCWSTR pszInstalled, WCHAR* pszSource) {
  // A path from ZvProxy_SetDriverSource wins if it can be opened, and it skips the version
  // comparison below. If it cannot be opened, the embedded image is used.
  if (g_szDriverSource[0]) {
    HANDLE hFile = CreateFileW(g_szDriverSource, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) {
      std::wcscpy(pszSource, g_szDriverSource);
      return hFile;
    }
  }
  WCHAR szN[MAX_PATH];
  HANDLE hN = PrepareTempCopy(pRec, szN);
  if (hN == INVALID_HANDLE_VALUE) return hN;
  // The installed file is kept when both versions can be read and the embedded one is not newer.
  // With 2.0 installed and 1.5 embedded the comparison gives 0, so source and target become the
  // same path. The returned handle is still that of the n copy.
  const bool bKeepInstalled = ZvProxy_FileExists(pszInstalled) && !ZvProxy_CompareFileVersion(szN, pszInstalled);
  std::wcscpy(pszSource, bKeepInstalled ? pszInstalled : szN);
  return hN;
}

// Setting the field to null lets a later open create the mutex again, and makes the lock and
// unlock calls skip it.
void ForgetMutex(ZvProxyInstaller* pRec) {
  if (pRec->hRefCountMutex) CloseHandle(pRec->hRefCountMutex);
  pRec->hRefCountMutex = nullptr;
}

// A stored 0 and a failed read both return 0; only *pnRead (1 or 0) tells them apart. The install
// ignores the difference, so a service key that does not exist yet leads to an install, while the
// removal insists on a real read.
DWORD ReadCount(LPCWSTR pszName, int* pnRead) {
  WCHAR szKey[MAX_PATH];
  ZvProxy_ServiceKey(pszName, szKey);
  DWORD dwCount = 0;
  *pnRead = ZvProxy_ReadRefCount(HKEY_LOCAL_MACHINE, szKey, kRefCountValue, &dwCount);
  return dwCount;
}

// Installs the service when no process holds the driver, then opens its device.
bool InstallAndOpenDevice(ZvProxyInstaller* pRec) {
  WCHAR szInstalled[MAX_PATH], szSource[MAX_PATH], szDevice[MAX_PATH];
  ZvProxy_InstalledPath(pRec->pszDriverName, szInstalled);
  HANDLE hSource = ChooseSource(pRec, szInstalled, szSource);
  if (hSource == INVALID_HANDLE_VALUE) return false;
  // Stays true when the count is above 0 or the manager cannot be opened, so the code goes on to
  // try the device. Only a failed ZvProxy_CreateService clears it.
  bool bInstalled = true;
  // Reading the count and creating the service must be one step for other processes, or two of
  // them could both see 0 and replace each other's service.
  ZvProxy_LockRefCount(pRec);
  int nRead = 0;
  if (ReadCount(pRec->pszDriverName, &nRead) == 0) {
    // Without the manager a driver that already runs can still be opened.
    if (SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
      CloseServiceHandle(hManager);
      bInstalled = ZvProxy_CreateService(pRec->pszDriverName, szInstalled, szSource) != 0;
    }
  }
  ZvProxy_UnlockRefCount(pRec);
  // The source stays open until the service code has copied it, and is closed on both outcomes
  // before bInstalled is tested.
  CloseHandle(hSource);
  if (!bInstalled) return false;
  std::swprintf(szDevice, MAX_PATH, L"\\\\.\\%ls", pRec->pszDriverName);
  HANDLE hDevice = CreateFileW(szDevice, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null. Storing the handle only after
  // this test keeps null as the record's sign for closed.
  if (hDevice == INVALID_HANDLE_VALUE) return false;
  pRec->hDevice = hDevice;
  return true;
}

}  // namespace

// The old setting is cleared first, so a null, empty or overlong path leaves none. 259 characters
// still fit with the terminator; 260 are dropped. ChooseSource reads the setting during the
// install, so a later call does not affect a driver that is already open.
void ZvProxy_SetDriverSource(LPCWSTR pszPath) {
  g_szDriverSource[0] = 0;
  if (pszPath && std::wcslen(pszPath) < MAX_PATH) std::wcscpy(g_szDriverSource, pszPath);
}

// The pointers lead straight into the loaded module's resources, so nothing is copied or has to be
// freed. Slots missing from the table, such as index 2, are left untouched; a record other than
// the zero-initialised global must be zeroed by its owner first.
void ZvProxy_FillRecord(ZvProxyInstaller* pRec) {
  pRec->pszDriverName = kDriverName;
  for (const auto& r : kImageResources) {
    HRSRC hRes = FindResourceW(nullptr, MAKEINTRESOURCEW(r.wId), tv::kDriverResourceType);
    pRec->pImages[r.dwArchIndex] = hRes ? static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hRes))) : nullptr;
    pRec->dwImageSizes[r.dwArchIndex] = hRes ? SizeofResource(nullptr, hRes) : 0;
  }
}

int ZvProxy_InstallAndOpen(ZvProxyInstaller* pRec) {
  // Opens are not counted within the process: a second call returns the same open device, and one
  // close ends it for both callers.
  if (pRec->hDevice) return 1;
  if (!pRec->hRefCountMutex) pRec->hRefCountMutex = CreateMutexW(nullptr, FALSE, kRefCountMutexName);
  pRec->bIsWow64 = ZvProxy_GetArchIndex(&pRec->dwArchIndex);
  Redirection redirection;
  // The order matters. The index is checked before it selects an image, and under WOW64 nothing is
  // installed unless redirection is off, since system paths could otherwise lead to the 32-bit
  // directory.
  const bool bOpen = pRec->dwArchIndex < ZVPROXY_ARCH_UNSUPPORTED &&
                     (!pRec->bIsWow64 || TurnRedirectionOff(redirection)) && InstallAndOpenDevice(pRec);
  TurnRedirectionOn(redirection);
  if (bOpen) return 1;
  ForgetMutex(pRec);
  return 0;
}

// Returns 1 in every case, also when nothing was open or the removal failed.
int ZvProxy_CloseAndUninstall(ZvProxyInstaller* pRec) {
  if (pRec->hDevice) {
    // This process's own handle has to go first, because a driver cannot unload while a handle to
    // its device is open.
    CloseHandle(pRec->hDevice);
    pRec->hDevice = nullptr;
    if (!pRec->hRefCountMutex) pRec->hRefCountMutex = CreateMutexW(nullptr, FALSE, kRefCountMutexName);
    ZvProxy_LockRefCount(pRec);
    int nRead = 0;
    // A count that cannot be read removes nothing.
    if (ReadCount(pRec->pszDriverName, &nRead) == 0 && nRead) {
      // The service is stopped before the file is deleted, because Windows keeps the image of a
      // loaded driver in use.
      ZvProxy_DeleteService(pRec->pszDriverName);
      ZvProxy_DeleteDriverFile(pRec);
    }
    ZvProxy_UnlockRefCount(pRec);
  }
  ForgetMutex(pRec);
  return 1;
}

int ZvProxy_Open() {
  ZvProxy_FillRecord(&g_ZvProxy);
  const int nResult = ZvProxy_InstallAndOpen(&g_ZvProxy);
  // ZvProxy_UseWideLayout reads this flag to choose the record and URB layouts, so it must be set
  // before the first request goes out.
  g_bWow64 = g_ZvProxy.bIsWow64;
  return nResult;
}

int ZvProxy_Close() { return ZvProxy_CloseAndUninstall(&g_ZvProxy); }
