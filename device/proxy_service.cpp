// The driver's demand-start kernel service: create and start, stop and delete.
#include <win/file.h>
#include <win/services.h>

#include "device/proxy_installer.h"

namespace {

// Stops a service that is not stopped and deletes it; false on a failure.
bool StopAndDelete(SC_HANDLE hService) {
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(hService, &status) || status.dwCurrentState != SERVICE_STOPPED) {
    if (!ControlService(hService, SERVICE_CONTROL_STOP, &status)) return false;
  }
  return DeleteService(hService) != FALSE;
}

}  // namespace

int ZvProxy_CreateService(LPCWSTR pszServiceName, LPCWSTR pszTargetPath, LPCWSTR pszSourcePath) {
  SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!hManager) return 0;
  SC_HANDLE hOld = OpenServiceW(hManager, pszServiceName, SERVICE_ALL_ACCESS);
  if (hOld) {
    const bool bRemoved = StopAndDelete(hOld);
    // Closed before the create: a deleted service goes away only with its last handle.
    CloseServiceHandle(hOld);
    if (!bRemoved) {
      CloseServiceHandle(hManager);
      return 0;
    }
  }
  // A source equal to the target is harmless; the outcome does not count.
  CopyFileW(pszSourcePath, pszTargetPath, FALSE);
  SC_HANDLE hService = CreateServiceW(hManager, pszServiceName, pszServiceName, DELETE | SERVICE_START | SERVICE_STOP,
                                      SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, pszTargetPath,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  int nResult = 0;
  if (hService) {
    nResult = StartServiceW(hService, 0, nullptr) ? 1 : 0;
    CloseServiceHandle(hService);
  }
  CloseServiceHandle(hManager);
  return nResult;
}

int ZvProxy_DeleteService(LPCWSTR pszServiceName) {
  SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!hManager) return 0;
  SC_HANDLE hService = OpenServiceW(hManager, pszServiceName, SERVICE_ALL_ACCESS);
  int nResult = 0;
  if (hService) {
    SERVICE_STATUS status{};
    // No wait for a pending stop: a driver still in use stays.
    if (ControlService(hService, SERVICE_CONTROL_STOP, &status) && QueryServiceStatus(hService, &status) &&
        status.dwCurrentState == SERVICE_STOPPED)
      nResult = DeleteService(hService) ? 1 : 0;
    CloseServiceHandle(hService);
  }
  CloseServiceHandle(hManager);
  return nResult;
}
