// The process token's privileges and the machine's shut-down, behind the
// token functions and ExitWindowsEx. A shut-down never acts on the host: the
// bench records each request that was accepted, in <bench>/shutdown.txt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// Injections (process-local). Reset() clears them and gives the process a
// fresh token.
struct ShutdownFaults {
  std::uint32_t openTokenError = 0;  // OpenProcessToken fails with this
  bool privilegeAbsent = false;      // the token does not hold SeShutdownPrivilege
  std::uint32_t exitError = 0;       // ExitWindowsEx fails with this
  static ShutdownFaults& Get();
  static void Reset();
};

// This process's token: a standard user's, holding SeShutdownPrivilege,
// SeChangeNotifyPrivilege, SeUndockPrivilege, SeIncreaseWorkingSetPrivilege and
// SeTimeZonePrivilege, of which only SeChangeNotifyPrivilege starts enabled.
// Names as the system spells them; a removed privilege is held no more.
bool TokenHolds(const std::wstring& privilege);
bool TokenEnabled(const std::wstring& privilege);
// False (and no change) when the token does not hold it.
bool SetTokenPrivilege(const std::wstring& privilege, bool enabled);
bool RemoveTokenPrivilege(const std::wstring& privilege);
std::vector<std::wstring> TokenPrivileges();

struct ShutdownRequest {
  std::uint32_t flags = 0;
  std::uint32_t reason = 0;
  bool operator==(const ShutdownRequest&) const = default;
};

// Appends one accepted request to the bench's record; the record, oldest first.
void RecordShutdown(const ShutdownRequest& request);
std::vector<ShutdownRequest> RecordedShutdowns();

}  // namespace sim
