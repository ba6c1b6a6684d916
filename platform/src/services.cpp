/*
 * Implements the Windows service-manager calls over a simulated service table, so that drivers can
 * be installed, started, stopped and deleted on the bench. Handles are kernel objects that carry
 * the access they were opened with. The calls that act on a service look up its handle object,
 * check that access, then find the record again by name inside a ServiceTable::Read or Update
 * lambda, because the record may have gone since the handle was opened. Deletion is deferred:
 * DeleteService marks the record, and Settle runs after that, on create and open, after a stop and
 * when a handle closes.
 */
#include <platform/kobject.h>
#include <platform/paths.h>
#include <sim/driver_image.h>
#include <sim/kernel_services.h>
#include <sim/registry_hive.h>
#include <sim/service_table.h>
#include <win/services.h>
#include <win/sysinfo.h>
#include <win/text.h>

#include <string>

namespace {

class ManagerObject : public platform::KernelObject {
 public:
  explicit ManagerObject(DWORD access) : access(access) {}
  const DWORD access;
};

// A handle to one service; the table counts it for the service's deletion.
class ServiceObject : public platform::KernelObject {
 public:
  ServiceObject(std::wstring name, DWORD access) : name(std::move(name)), access(access) {}
  void OnLastHandleClosed() override {
    sim::ServiceTable::Update([&](sim::ServiceTable& table) {
      if (sim::ServiceRecord* r = table.Find(name)) {
        auto& owners = r->handleOwners;
        // Erases a single entry, because a process appears once per handle it holds: with two
        // handles open it is listed twice, and closing one must leave the other counted. The break
        // is also needed because erase invalidates the iterator.
        for (auto it = owners.begin(); it != owners.end(); ++it)
          if (*it == sim::CurrentProcessOwner()) {
            owners.erase(it);
            break;
          }
      }
      // Has to follow the erase, or the table would still count the handle that is going away.
      table.Settle();
      return true;
    });
  }
  const std::wstring name;
  const DWORD access;
};

template <class T>
std::shared_ptr<T> Lookup(SC_HANDLE h) {
  return platform::LookupHandleAs<T>(reinterpret_cast<HANDLE>(h));
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

SC_HANDLE FailHandle(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Returns a new handle and counts it in the record (table lock held).
SC_HANDLE OpenHandle(sim::ServiceRecord& r, DWORD access) {
  r.handleOwners.push_back(sim::CurrentProcessOwner());
  // The handle keeps the service's name rather than a pointer to the record, so it stays usable as
  // an object even when the record is removed.
  return reinterpret_cast<SC_HANDLE>(platform::InsertHandle(std::make_shared<ServiceObject>(r.name, access)));
}

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
  return s.size() >= prefix.size() &&
         sim::RegistryHive::Fold(s.substr(0, prefix.size())) == sim::RegistryHive::Fold(prefix);
}

bool IsDriver(DWORD type) { return type == SERVICE_KERNEL_DRIVER || type == SERVICE_FILE_SYSTEM_DRIVER; }

// The loader reads ImagePath in the native view, never WOW64-redirected.
std::string NativeHostPath(std::wstring path) {
  struct Prefix {
    const wchar_t* from;
    const wchar_t* to;
  };
  static const Prefix kPrefixes[] = {
      {L"\\??\\", L""}, {L"\\SystemRoot\\", L"C:\\Windows\\"}, {L"System32\\", L"C:\\Windows\\System32\\"}};
  for (const auto& p : kPrefixes) {
    const std::wstring from = p.from;
    if (StartsWithNoCase(path, from)) {
      path = p.to + path.substr(from.size());
      break;
    }
  }
  PVOID old = nullptr;
  // The path must be translated between the disable and the revert. Redirection is a per-thread
  // setting, so it is put back before returning, and only if the disable succeeded, since old
  // holds nothing to restore otherwise.
  const bool disabled = Wow64DisableWow64FsRedirection(&old);
  std::string host = platform::ToHostPath(path);
  if (disabled) Wow64RevertWow64FsRedirection(old);
  return host;
}

void FillStatus(const sim::ServiceRecord& r, LPSERVICE_STATUS status) {
  if (!status) return;
  *status = SERVICE_STATUS{};
  status->dwServiceType = r.type;
  status->dwCurrentState = r.state;
  // A stopped or stop-pending service reports no accepted controls, which matches ControlService
  // refusing a stop in those states.
  status->dwControlsAccepted = r.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR, LPCWSTR, DWORD dwDesiredAccess) {
  bool denied = false;
  sim::ServiceTable::Read([&](sim::ServiceTable& table) { denied = table.faults.denyManager; });
  if (denied) return FailHandle(ERROR_ACCESS_DENIED);
  return reinterpret_cast<SC_HANDLE>(platform::InsertHandle(std::make_shared<ManagerObject>(dwDesiredAccess)));
}

SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCWSTR lpBinaryPathName,
                         LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR, LPCWSTR) {
  auto manager = Lookup<ManagerObject>(hSCManager);
  if (!manager) return FailHandle(ERROR_INVALID_HANDLE);
  if (!(manager->access & SC_MANAGER_CREATE_SERVICE)) return FailHandle(ERROR_ACCESS_DENIED);
  if (!lpServiceName || !*lpServiceName) return FailHandle(ERROR_INVALID_NAME);
  if (!lpBinaryPathName || !*lpBinaryPathName || dwStartType > SERVICE_DISABLED) return FailHandle(ERROR_INVALID_PARAMETER);
  // A null or empty display name falls back to the service name, so the uniqueness check below has
  // text to compare.
  const std::wstring display = lpDisplayName && *lpDisplayName ? lpDisplayName : lpServiceName;
  SC_HANDLE handle = nullptr;
  DWORD error = ERROR_SUCCESS;
  sim::ServiceTable::Update([&](sim::ServiceTable& table) {
    // Settling first means the name is checked against the table after pending deletions have had
    // their chance to complete.
    table.Settle();
    if (sim::ServiceRecord* r = table.Find(lpServiceName)) {
      error = r->markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
      return true;
    }
    // The display name must differ, ignoring case, from both the display names and the service
    // names in the table. If a service named foo exists, creating bar with display name FOO fails.
    for (const auto& [key, other] : table.services)
      if (sim::RegistryHive::Fold(other.displayName) == sim::RegistryHive::Fold(display) ||
          sim::RegistryHive::Fold(other.name) == sim::RegistryHive::Fold(display)) {
        error = ERROR_DUPLICATE_SERVICE_NAME;
        return true;
      }
    sim::ServiceRecord r;
    r.name = lpServiceName;
    r.displayName = display;
    r.imagePath = lpBinaryPathName;
    r.type = dwServiceType;
    r.startType = dwStartType;
    r.errorControl = dwErrorControl;
    // The handle is counted in the record that Add returns, the one stored in the table; the local
    // r has been moved from by then.
    handle = OpenHandle(table.Add(std::move(r)), dwDesiredAccess);
    return true;
  });
  return error ? FailHandle(error) : handle;
}

SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess) {
  if (!Lookup<ManagerObject>(hSCManager)) return FailHandle(ERROR_INVALID_HANDLE);
  if (!lpServiceName || !*lpServiceName) return FailHandle(ERROR_INVALID_NAME);
  SC_HANDLE handle = nullptr;
  sim::ServiceTable::Update([&](sim::ServiceTable& table) {
    table.Settle();
    if (sim::ServiceRecord* r = table.Find(lpServiceName)) handle = OpenHandle(*r, dwDesiredAccess);
    return true;
  });
  return handle ? handle : FailHandle(ERROR_SERVICE_DOES_NOT_EXIST);
}

BOOL StartServiceW(SC_HANDLE hService, DWORD, LPCWSTR*) {
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & SERVICE_START)) return Fail(ERROR_ACCESS_DENIED);
  DWORD error = ERROR_SUCCESS;
  sim::ServiceTable::Update([&](sim::ServiceTable& table) {
    // The order of the tests decides which error is reported when several apply. A service in
    // SERVICE_STOP_PENDING also counts as already running, and the file is checked last, once the
    // record itself allows a start.
    sim::ServiceRecord* r = table.Find(service->name);
    if (!r) error = ERROR_SERVICE_DOES_NOT_EXIST;
    else if (r->markedForDelete) error = ERROR_SERVICE_MARKED_FOR_DELETE;
    else if (r->state != SERVICE_STOPPED) error = ERROR_SERVICE_ALREADY_RUNNING;
    else if (r->startType == SERVICE_DISABLED) error = ERROR_SERVICE_DISABLED;
    // Only kernel drivers run on the bench; any other image is not one it can load.
    else if (!IsDriver(r->type)) error = ERROR_BAD_EXE_FORMAT;
    else error = sim::CheckDriverFile(NativeHostPath(r->imagePath));
    if (error) return false;
    r->state = SERVICE_RUNNING;
    sim::SetKernelServiceRunning(win::WideToAnsi(r->name), true);
    return true;
  });
  return error ? Fail(error) : TRUE;
}

BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  // Maps the control to the access right it needs. Zero marks a control that is not supported,
  // which is reported before the handle's rights are looked at.
  const DWORD needed = dwControl == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                       : dwControl == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                                  : 0;
  if (!needed) return Fail(ERROR_INVALID_SERVICE_CONTROL);
  if (!(service->access & needed)) return Fail(ERROR_ACCESS_DENIED);
  DWORD error = ERROR_SUCCESS;
  sim::ServiceTable::Update([&](sim::ServiceTable& table) {
    sim::ServiceRecord* r = table.Find(service->name);
    if (!r) {
      error = ERROR_SERVICE_DOES_NOT_EXIST;
      return false;
    }
    if (r->state == SERVICE_STOPPED) error = ERROR_SERVICE_NOT_ACTIVE;
    else if (r->state != SERVICE_RUNNING) error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    // Interrogation and refused controls end here: the caller still gets the current status, and
    // the record stays as it was.
    if (error || dwControl != SERVICE_CONTROL_STOP) {
      FillStatus(*r, lpServiceStatus);
      return false;
    }
    // A driver with open device handles unloads only when the last one closes.
    const std::string name = win::WideToAnsi(r->name);
    // With open device handles the state becomes SERVICE_STOP_PENDING and the kernel service is
    // left running. A second stop then fails with ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
    if (sim::KernelDeviceRefCount(name) > 0) {
      r->state = SERVICE_STOP_PENDING;
    } else {
      r->state = SERVICE_STOPPED;
      sim::SetKernelServiceRunning(name, false);
    }
    // The status is copied before Settle, because r must not be used once Settle may have removed
    // a record marked for deletion.
    FillStatus(*r, lpServiceStatus);
    table.Settle();
    return true;
  });
  return error ? Fail(error) : TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  if (!(service->access & SERVICE_QUERY_STATUS)) return Fail(ERROR_ACCESS_DENIED);
  bool found = false;
  sim::ServiceTable::Read([&](sim::ServiceTable& table) {
    if (sim::ServiceRecord* r = table.Find(service->name)) {
      FillStatus(*r, lpServiceStatus);
      found = true;
    }
  });
  return found ? TRUE : Fail(ERROR_SERVICE_DOES_NOT_EXIST);
}

BOOL DeleteService(SC_HANDLE hService) {
  auto service = Lookup<ServiceObject>(hService);
  if (!service) return Fail(ERROR_INVALID_HANDLE);
  if (!(service->access & DELETE)) return Fail(ERROR_ACCESS_DENIED);
  DWORD error = ERROR_SUCCESS;
  sim::ServiceTable::Update([&](sim::ServiceTable& table) {
    sim::ServiceRecord* r = table.Find(service->name);
    if (!r) error = ERROR_SERVICE_DOES_NOT_EXIST;
    else if (r->markedForDelete) error = ERROR_SERVICE_MARKED_FOR_DELETE;
    if (error) return false;
    // Marking does not stop a running driver. From here on StartServiceW and a second
    // DeleteService fail with ERROR_SERVICE_MARKED_FOR_DELETE, while ControlService still works,
    // so the driver can be stopped.
    r->markedForDelete = true;
    table.Settle();
    return true;
  });
  return error ? Fail(error) : TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE hSCObject) {
  auto object = platform::LookupHandle(reinterpret_cast<HANDLE>(hSCObject));
  // Other kinds of kernel handle share the same handle table, so the object's type is checked
  // before anything is removed.
  if (!std::dynamic_pointer_cast<ManagerObject>(object) && !std::dynamic_pointer_cast<ServiceObject>(object))
    return Fail(ERROR_INVALID_HANDLE);
  // Drops the local reference first, so this function does not keep the object alive past the
  // removal of its handle.
  object.reset();
  platform::RemoveHandle(reinterpret_cast<HANDLE>(hSCObject));
  return TRUE;
}
