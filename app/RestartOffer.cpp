#include "app/RestartOffer.h"

#include <win/errors.h>
#include <win/security.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include "flows/FlashDownloadLists.h"

bool IsRestartDevice(const CString& strDeviceText) {
  for (const VidPidPair& p : LoadFlashList(kRestartListResource)) {
    CString strId;
    strId.Format(L"VID_%04X&PID_%04X", p.wVid, p.wPid);
    if (strDeviceText.Find(strId) >= 0) return true;
  }
  return false;
}

bool OfferRestart(const CString& strDeviceText) {
  if (!IsRestartDevice(strDeviceText)) return false;
  return MessageBoxW(nullptr, L"Restart Windows System?", L"Warning", MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL) ==
         IDYES;
}

bool RebootSystem() {
  HANDLE hToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken)) return false;
  TOKEN_PRIVILEGES tkp{};
  tkp.PrivilegeCount = 1;
  tkp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool bEnabled = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &tkp.Privileges[0].Luid) != FALSE;
  // TRUE alone does not say the privilege was granted: the last error does.
  if (bEnabled)
    bEnabled = AdjustTokenPrivileges(hToken, FALSE, &tkp, 0, nullptr, nullptr) && GetLastError() != ERROR_NOT_ALL_ASSIGNED;
  CloseHandle(hToken);
  if (!bEnabled) return false;
  return ExitWindowsEx(EWX_REBOOT | EWX_FORCE, SHTDN_REASON_MAJOR_OPERATINGSYSTEM | SHTDN_REASON_MINOR_UPGRADE |
                                                   SHTDN_REASON_FLAG_PLANNED) != FALSE;
}
