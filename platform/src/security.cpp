#include <platform/kobject.h>
#include <sim/shutdown.h>
#include <win/errors.h>
#include <win/security.h>
#include <win/sysinfo.h>

#include <cstddef>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

namespace {

// A handle to the process token: the token itself is the process's one
// (sim::TokenHolds and friends); the handle carries the access it was opened with.
class TokenHandle : public platform::KernelObject {
 public:
  explicit TokenHandle(DWORD access) : access_(access) {}
  DWORD Access() const { return access_; }

 private:
  DWORD access_;
};

struct KnownPrivilege {
  const wchar_t* name;
  DWORD luid;
};

// The system's fixed privilege values.
constexpr KnownPrivilege kPrivileges[] = {
    {L"SeShutdownPrivilege", 19},     {L"SeDebugPrivilege", 20},      {L"SeChangeNotifyPrivilege", 23},
    {L"SeUndockPrivilege", 25},       {L"SeIncreaseWorkingSetPrivilege", 33}, {L"SeTimeZonePrivilege", 34},
};

bool SameName(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(*a) != std::towlower(*b)) return false;
  return *a == *b;
}

const KnownPrivilege* ByName(const wchar_t* name) {
  for (const auto& p : kPrivileges)
    if (SameName(p.name, name)) return &p;
  return nullptr;
}

const KnownPrivilege* ByLuid(const LUID& luid) {
  if (luid.HighPart != 0) return nullptr;
  for (const auto& p : kPrivileges)
    if (p.luid == luid.LowPart) return &p;
  return nullptr;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

DWORD RecordSize(DWORD count) {
  return static_cast<DWORD>(offsetof(TOKEN_PRIVILEGES, Privileges) + count * sizeof(LUID_AND_ATTRIBUTES));
}

}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  if (!token) return Fail(ERROR_NOACCESS);
  if (process != GetCurrentProcess()) return Fail(ERROR_INVALID_HANDLE);
  if (DWORD e = sim::ShutdownFaults::Get().openTokenError) return Fail(e);
  *token = platform::InsertHandle(std::make_shared<TokenHandle>(desiredAccess));
  return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
  if (systemName && *systemName) return Fail(RPC_S_SERVER_UNAVAILABLE);
  if (!name || !luid) return Fail(ERROR_INVALID_PARAMETER);
  const KnownPrivilege* p = ByName(name);
  if (!p) return Fail(ERROR_NO_SUCH_PRIVILEGE);
  luid->LowPart = p->luid;
  luid->HighPart = 0;
  return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
  auto t = platform::LookupHandleAs<TokenHandle>(token);
  if (!t) return Fail(ERROR_INVALID_HANDLE);
  if (!(t->Access() & TOKEN_ADJUST_PRIVILEGES)) return Fail(ERROR_ACCESS_DENIED);
  if (previousState && !(t->Access() & TOKEN_QUERY)) return Fail(ERROR_ACCESS_DENIED);
  if (!disableAllPrivileges && !newState) return Fail(ERROR_INVALID_PARAMETER);
  if (previousState && !returnLength) return Fail(ERROR_INVALID_PARAMETER);

  // What would change, worked out before anything does: a short previous-state
  // buffer must leave the token as it was.
  struct Change {
    std::wstring name;
    DWORD luid;
    bool wasEnabled;
    bool remove;
    bool enable;
  };
  std::vector<Change> changes;
  bool notAll = false;
  if (disableAllPrivileges) {
    for (const auto& name : sim::TokenPrivileges())
      if (sim::TokenEnabled(name)) changes.push_back({name, ByName(name.c_str())->luid, true, false, false});
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const auto& entry = newState->Privileges[i];
      const KnownPrivilege* p = ByLuid(entry.Luid);
      if (!p || !sim::TokenHolds(p->name)) {
        notAll = true;
        continue;
      }
      const bool was = sim::TokenEnabled(p->name);
      const bool remove = (entry.Attributes & SE_PRIVILEGE_REMOVED) != 0;
      const bool enable = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
      if (remove || was != enable) changes.push_back({p->name, p->luid, was, remove, enable});
    }
  }
  if (previousState) {
    const DWORD need = RecordSize(static_cast<DWORD>(changes.size()));
    *returnLength = need;
    if (bufferLength < need) return Fail(ERROR_INSUFFICIENT_BUFFER);
    previousState->PrivilegeCount = static_cast<DWORD>(changes.size());
    for (size_t i = 0; i < changes.size(); ++i)
      previousState->Privileges[i] = {{changes[i].luid, 0}, changes[i].wasEnabled ? SE_PRIVILEGE_ENABLED : 0u};
  }
  for (const auto& c : changes) {
    if (c.remove)
      sim::RemoveTokenPrivilege(c.name);
    else
      sim::SetTokenPrivilege(c.name, c.enable);
  }
  SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
  return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  const bool needsPrivilege = (flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0;
  if (needsPrivilege && !sim::TokenEnabled(SE_SHUTDOWN_NAME)) return Fail(ERROR_PRIVILEGE_NOT_HELD);
  if (DWORD e = sim::ShutdownFaults::Get().exitError) return Fail(e);
  sim::RecordShutdown({flags, reason});
  return TRUE;
}
