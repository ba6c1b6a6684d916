// DuplicateHandle within the process, over the kernel-object table.
#include <platform/kobject.h>
#include <win/errors.h>
#include <win/sync.h>
#include <win/sysinfo.h>

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
  const HANDLE self = GetCurrentProcess();
  if (hSourceProcessHandle != self || hTargetProcessHandle != self || !lpTargetHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const HANDLE h = platform::DuplicateObjectHandle(hSourceHandle);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *lpTargetHandle = h;
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) CloseHandle(hSourceHandle);
  return TRUE;
}
