// The process token's privileges and ExitWindowsEx, which the bench records
// instead of acting on the host.
#include <gtest/gtest.h>
#include <platform/kobject.h>
#include <sim/shutdown.h>
#include <win/errors.h>
#include <win/security.h>
#include <win/sysinfo.h>

#include <vector>

#include "support/fixtures.h"

namespace {

// Checks the token privilege calls and the restart call that depends on them. The tests that
// adjust the token open it, build a privilege list, apply it, then judge the outcome by the return
// value, the last error, the token's state and the recorded requests. The order matters: a restart
// is refused until the shutdown privilege has been enabled. That enabled state belongs to the
// process token rather than to the handle, so it outlasts CloseHandle.
constexpr UINT kReboot = EWX_REBOOT | EWX_FORCE;
// The parts combine as 0x00020000 | 0x3 | 0x80000000 = 0x80020003, the number the recorded restart
// is compared with.
constexpr DWORD kReason = SHTDN_REASON_MAJOR_OPERATINGSYSTEM | SHTDN_REASON_MINOR_UPGRADE | SHTDN_REASON_FLAG_PLANNED;

class Security : public ::testing::Test {
 protected:
  // Faults are cleared before and after a test, so a setting made by one does not reach the next.
  void SetUp() override { sim::ShutdownFaults::Reset(); }
  void TearDown() override { sim::ShutdownFaults::Reset(); }

  static LUID Luid(const wchar_t* name) {
    LUID luid{};
    // EXPECT does not leave the helper, so a failed lookup marks the test as failed and still
    // returns a zero LUID.
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &luid)) << GetLastError();
    return luid;
  }
  static TOKEN_PRIVILEGES One(const wchar_t* name, DWORD attributes) {
    TOKEN_PRIVILEGES tp{};
    tp.PrivilegeCount = 1;
    tp.Privileges[0] = {Luid(name), attributes};
    return tp;
  }
  // BOOL result and the last error of one AdjustTokenPrivileges call.
  static std::pair<BOOL, DWORD> Adjust(HANDLE token, TOKEN_PRIVILEGES* tp) {
    // AdjustTokenPrivileges can return TRUE with ERROR_NOT_ALL_ASSIGNED, so the last error is part
    // of the result. The odd starting value shows that the call itself wrote ERROR_SUCCESS.
    SetLastError(0xDEAD);
    BOOL ok = AdjustTokenPrivileges(token, FALSE, tp, 0, nullptr, nullptr);
    return {ok, GetLastError()};
  }
  // The caller owns the returned handle and must close it; one test compares handle counts.
  static HANDLE Open(DWORD access = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), access, &h)) << GetLastError();
    return h;
  }

  tvtest::FreshBench bench_;
};

TEST_F(Security, PrivilegeNamesHaveTheSystemsValuesAndIgnoreCase) {
  EXPECT_EQ(Luid(SE_SHUTDOWN_NAME).LowPart, 19u);
  EXPECT_EQ(Luid(L"seshutdownprivilege").LowPart, 19u);
  EXPECT_EQ(Luid(SE_SHUTDOWN_NAME).HighPart, 0);
  EXPECT_EQ(Luid(SE_DEBUG_NAME).LowPart, 20u);
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
  // A lookup on another machine fails as an unreachable server, not as an unknown privilege.
  EXPECT_FALSE(LookupPrivilegeValueW(L"OTHERHOST", SE_SHUTDOWN_NAME, &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_TRUE(LookupPrivilegeValueW(L"", SE_SHUTDOWN_NAME, &luid));
}

TEST_F(Security, ARestartNeedsTheShutdownPrivilegeEnabledAndIsRecordedNotDone) {
  // The token holds the shutdown privilege but starts with it disabled, so the first attempt fails
  // and leaves no record.
  EXPECT_FALSE(ExitWindowsEx(kReboot, kReason));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  EXPECT_TRUE(sim::RecordedShutdowns().empty());

  HANDLE token = Open();
  auto tp = One(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
  EXPECT_EQ(Adjust(token, &tp), std::make_pair(TRUE, static_cast<DWORD>(ERROR_SUCCESS)));
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_TRUE(ExitWindowsEx(kReboot, kReason)) << GetLastError();
  // A log-off needs no privilege.
  EXPECT_TRUE(ExitWindowsEx(EWX_LOGOFF, 0));
  // Requests are kept in call order with their flags and reason unchanged; the refused first
  // attempt is not among them.
  const std::vector<sim::ShutdownRequest> want{{kReboot, 0x80020003u}, {EWX_LOGOFF, 0}};
  EXPECT_EQ(sim::RecordedShutdowns(), want);

  // The record is the bench's.
  tvtest::FreshBench other;
  EXPECT_TRUE(sim::RecordedShutdowns().empty());
}

TEST_F(Security, FaultsRefuseTheTokenThePrivilegeOrTheCall) {
  struct Case {
    const char* what;
    sim::ShutdownFaults faults;
    BOOL opened;
    DWORD openError;
    // ERROR_NOT_ALL_ASSIGNED here is how a caller learns that the privilege is absent.
    DWORD adjustError;  // AdjustTokenPrivileges returns TRUE either way
    DWORD exitError;    // 0: ExitWindowsEx succeeds
  };
  const Case cases[] = {
      {"none", {}, TRUE, 0, ERROR_SUCCESS, 0},
      {"no token", {.openTokenError = ERROR_ACCESS_DENIED}, FALSE, ERROR_ACCESS_DENIED, 0, 0},
      {"privilege absent", {.privilegeAbsent = true}, TRUE, 0, ERROR_NOT_ALL_ASSIGNED, ERROR_PRIVILEGE_NOT_HELD},
      {"call fails", {.exitError = ERROR_PRIVILEGE_NOT_HELD}, TRUE, 0, ERROR_SUCCESS, ERROR_PRIVILEGE_NOT_HELD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bench per case drops the privilege enabled and the restart recorded by the case
    // before.
    tvtest::FreshBench bench;
    sim::ShutdownFaults::Reset();
    sim::ShutdownFaults::Get() = c.faults;
    HANDLE token = nullptr;
    // Called directly because Open() expects success, while one case expects a refusal.
    ASSERT_EQ(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token), c.opened);
    if (!c.opened) {
      EXPECT_EQ(GetLastError(), c.openError);
      continue;
    }
    auto tp = One(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
    EXPECT_EQ(Adjust(token, &tp), std::make_pair(TRUE, c.adjustError));
    CloseHandle(token);
    EXPECT_EQ(ExitWindowsEx(kReboot, kReason), c.exitError == 0);
    if (c.exitError) {
      EXPECT_EQ(GetLastError(), c.exitError);
    }
    // A refused restart must leave no record, whether the privilege or the call itself failed.
    EXPECT_EQ(sim::RecordedShutdowns().size(), c.exitError ? 0u : 1u);
  }
}

TEST_F(Security, AdjustTokenPrivilegesFollowsTheSystemsRules) {
  // Only the current process's token; the handle closes like any other.
  HANDLE h = nullptr;
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x1234)), TOKEN_QUERY, &h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Taken before the two opens below, so the equal count at the end proves that both handles were
  // released.
  const size_t handles = platform::OpenHandleCount();

  // Without TOKEN_ADJUST_PRIVILEGES: refused, nothing changes.
  HANDLE queryOnly = Open(TOKEN_QUERY);
  auto enable = One(SE_SHUTDOWN_NAME, SE_PRIVILEGE_ENABLED);
  EXPECT_EQ(Adjust(queryOnly, &enable), std::make_pair(FALSE, static_cast<DWORD>(ERROR_ACCESS_DENIED)));
  EXPECT_FALSE(sim::TokenEnabled(SE_SHUTDOWN_NAME));
  CloseHandle(queryOnly);

  // A held privilege and one the token lacks: the held one changes, TRUE with
  // ERROR_NOT_ALL_ASSIGNED.
  HANDLE token = Open();
  // Laid out like TOKEN_PRIVILEGES, a count followed by the entries, but with room for two; this
  // is what makes the cast below work.
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES p[2];
  } two{2, {{Luid(SE_DEBUG_NAME), SE_PRIVILEGE_ENABLED}, {Luid(SE_SHUTDOWN_NAME), SE_PRIVILEGE_ENABLED}}};
  EXPECT_EQ(Adjust(token, reinterpret_cast<TOKEN_PRIVILEGES*>(&two)),
            std::make_pair(TRUE, static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED)));
  EXPECT_TRUE(sim::TokenEnabled(SE_SHUTDOWN_NAME));
  EXPECT_FALSE(sim::TokenHolds(SE_DEBUG_NAME));

  // The previous state: a short buffer gets the size and changes nothing; the
  // full one lists what changed as it was, and gives it back.
  auto disable = One(SE_SHUTDOWN_NAME, 0);
  TOKEN_PRIVILEGES prev{};
  DWORD len = 0;
  // Four bytes hold the count but no entry. The needed size is 4 + 12 = 16 bytes for one changed
  // privilege.
  EXPECT_FALSE(AdjustTokenPrivileges(token, FALSE, &disable, 4, &prev, &len));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(len, static_cast<DWORD>(sizeof(TOKEN_PRIVILEGES)));
  EXPECT_TRUE(sim::TokenEnabled(SE_SHUTDOWN_NAME));
  ASSERT_TRUE(AdjustTokenPrivileges(token, FALSE, &disable, sizeof prev, &prev, &len));
  EXPECT_FALSE(sim::TokenEnabled(SE_SHUTDOWN_NAME));
  ASSERT_EQ(prev.PrivilegeCount, 1u);
  EXPECT_EQ(prev.Privileges[0].Luid.LowPart, 19u);
  EXPECT_EQ(prev.Privileges[0].Attributes, SE_PRIVILEGE_ENABLED);
  // The saved state is itself a valid request: its one entry carries the enabled attribute, so
  // applying it undoes the disable.
  EXPECT_EQ(Adjust(token, &prev), std::make_pair(TRUE, static_cast<DWORD>(ERROR_SUCCESS)));
  EXPECT_TRUE(sim::TokenEnabled(SE_SHUTDOWN_NAME));

  // Disable-all turns off every enabled one; a removed privilege is gone.
  EXPECT_TRUE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(sim::TokenEnabled(SE_SHUTDOWN_NAME));
  EXPECT_FALSE(sim::TokenEnabled(SE_CHANGE_NOTIFY_NAME));
  // Removal goes further than disabling: the later attempt to enable it reports
  // ERROR_NOT_ALL_ASSIGNED and the restart is refused again.
  auto remove = One(SE_SHUTDOWN_NAME, SE_PRIVILEGE_REMOVED);
  EXPECT_EQ(Adjust(token, &remove), std::make_pair(TRUE, static_cast<DWORD>(ERROR_SUCCESS)));
  EXPECT_EQ(Adjust(token, &enable), std::make_pair(TRUE, static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED)));
  EXPECT_FALSE(ExitWindowsEx(kReboot, kReason));

  EXPECT_TRUE(CloseHandle(token));
  EXPECT_EQ(platform::OpenHandleCount(), handles);
  EXPECT_FALSE(AdjustTokenPrivileges(token, TRUE, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
