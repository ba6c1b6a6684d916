// The proxy driver installer on fresh benches: first install on each machine,
// a second process sharing the driver, the last one removing it.
#include <gtest/gtest.h>
#include <platform/kobject.h>
#include <platform/paths.h>
#include <sim/kernel_services.h>
#include <sim/service_table.h>
#include <win/file.h>
#include <win/io.h>
#include <win/registry.h>
#include <win/services.h>
#include <win/sysinfo.h>

#include <filesystem>

#include "device/proxy_driver.h"
#include "device/proxy_installer.h"
#include "installer_support.h"
#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

using tvtest::DriverRefCount;
using tvtest::DriverServiceState;

struct ImageValue {
  const wchar_t* name;
  DWORD value;
};

// Opens the service's registry key and compares the values one by one. A failed ASSERT here leaves
// this function, not the test that called it, so the caller goes on.
void ExpectServiceKeyAsCreated() {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\ZelUpx", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  for (const ImageValue& e : {ImageValue{L"Type", SERVICE_KERNEL_DRIVER}, ImageValue{L"Start", SERVICE_DEMAND_START},
                              ImageValue{L"ErrorControl", SERVICE_ERROR_IGNORE}}) {
    // 99 is none of the expected values, so a read that stores nothing cannot pass.
    DWORD v = 99, size = sizeof v;
    EXPECT_EQ(RegQueryValueExW(key, e.name, nullptr, nullptr, reinterpret_cast<LPBYTE>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, e.value) << e.name;
  }
  wchar_t path[MAX_PATH] = {};
  // The size is given in bytes, not characters, and the zeroed buffer keeps a shorter text
  // terminated.
  DWORD size = sizeof path;
  EXPECT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, reinterpret_cast<LPBYTE>(path), &size), ERROR_SUCCESS);
  EXPECT_STREQ(path, tvtest::kInstalledDriver);
  RegCloseKey(key);
}

struct ProfileCase {
  const char* what;
  sim::Arch arch;
  bool wow64;
  DWORD archIndex;
};

TEST(InstallerScenario, FirstInstallOnEachMachineInstallsItsBuildNativelyAndTheLastCloseRemovesIt) {
  const ProfileCase cases[] = {
      {"x86 native", sim::Arch::kX86, false, ZVPROXY_ARCH_X86},
      {"x64 under WOW64", sim::Arch::kX64, true, ZVPROXY_ARCH_X64},
      {"x64 native", sim::Arch::kX64, false, ZVPROXY_ARCH_X64},
      {"ARM64 under WOW64", sim::Arch::kArm64, true, ZVPROXY_ARCH_ARM64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::FreshBench bench;
    tvtest::UseProfile(c.arch, c.wow64);
    // Taken before the open, so the same counts after the close show that handles and modules were
    // released.
    const size_t handles = platform::OpenHandleCount();
    const int modules = platform::LoadedModuleCount();
    ASSERT_EQ(ZvProxy_Open(), 1);
    EXPECT_EQ(g_bWow64, c.wow64 ? TRUE : FALSE);
    EXPECT_EQ(g_ZvProxy.dwArchIndex, c.archIndex);
    EXPECT_NE(g_ZvProxy.hDevice, nullptr);
    EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
    ExpectServiceKeyAsCreated();
    EXPECT_EQ(tvtest::ReadNativeFile(tvtest::kInstalledDriver), tvtest::EmbeddedImage(c.archIndex));
    // Under WOW64 a write to the system folder is redirected unless the process turns that off. A
    // file at this path would mean that the copy was made with redirection still on.
    EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kRedirectedDriver));
    EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kTempS));
    EXPECT_EQ(DriverRefCount(), 1);
    // Redirection is back as it was, and Kernel32 is released.
    EXPECT_EQ(platform::Wow64RedirectionActive(), c.wow64);
    EXPECT_EQ(platform::LoadedModuleCount(), modules);

    EXPECT_EQ(ZvProxy_Close(), 1);
    EXPECT_EQ(g_ZvProxy.hDevice, nullptr);
    EXPECT_EQ(g_ZvProxy.hRefCountMutex, nullptr);
    // State 0 means that there is no such service; a stopped one would give SERVICE_STOPPED.
    EXPECT_EQ(DriverServiceState(), 0u);
    EXPECT_FALSE(tvtest::DriverServiceKeyExists());
    EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kInstalledDriver));
    EXPECT_FALSE(sim::IsKernelServiceRunning("ZelUpx"));
    EXPECT_EQ(platform::OpenHandleCount(), handles);
    EXPECT_EQ(platform::LoadedModuleCount(), modules);
  }
}

TEST(InstallerScenario, TheOpenDriverAnswersIoControlsAndAClosedOneIsGone) {
  tvtest::FreshBench bench;
  ASSERT_EQ(ZvProxy_Open(), 1);
  // Release of a token pair the driver never gave: the driver itself refuses it.
  ZvProxyRequest64 record{};
  DWORD returned = 0;
  // Cleared so that the code read below comes from this call.
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(g_ZvProxy.hDevice, IOCTL_ZELUPX_RELEASE, &record, sizeof record, nullptr, 0, &returned,
                               nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ZvProxy_Close();
  EXPECT_EQ(CreateFileW(L"\\\\.\\ZelUpx", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST(InstallerScenario, ASecondProcessSharesTheRunningDriverAndTheLastToCloseRemovesIt) {
  tvtest::FreshBench bench;
  // Two records in one process stand for two processes: each holds its own device handle and mutex
  // handle, and they meet in the driver's count.
  ZvProxyInstaller first = tvtest::NewRecord(), second = tvtest::NewRecord();
  ASSERT_EQ(ZvProxy_InstallAndOpen(&first), 1);
  // The second finds the count raised and needs no service manager at all.
  sim::SetServiceFaults({.denyManager = true});
  ASSERT_EQ(ZvProxy_InstallAndOpen(&second), 1);
  sim::SetServiceFaults({});
  EXPECT_EQ(DriverRefCount(), 2);
  EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));

  // The one that installed the driver closes first and the driver stays, because the count falls
  // from 2 to 1. Removal is left to whoever brings it to 0.
  ZvProxy_CloseAndUninstall(&first);
  EXPECT_EQ(DriverRefCount(), 1);
  EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_TRUE(tvtest::NativeFileExists(tvtest::kInstalledDriver));
  ZvProxy_CloseAndUninstall(&second);
  EXPECT_EQ(DriverServiceState(), 0u);
  EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kInstalledDriver));
}

TEST(InstallerChild, OpensTheSharedDriverAndCloses) {
  // An ordinary run skips this test, as it needs the driver its parent has installed. It builds no
  // bench, because it works on the parent's.
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process";
  ASSERT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_EQ(ZvProxy_Open(), 1);
  EXPECT_EQ(DriverRefCount(), 2);
  ZvProxy_Close();
  EXPECT_EQ(DriverRefCount(), 1);
  EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
}

TEST(InstallerScenario, AnotherProcessOnTheBenchSharesTheDriverThroughRegistryAndServiceTable) {
  tvtest::FreshBench bench;
  ASSERT_EQ(ZvProxy_Open(), 1);
  // The string must match the suite and test name above; renaming one without the other breaks the
  // link. The bench folder is how both processes see the same registry and services.
  EXPECT_EQ(tvtest::RunChildTest("InstallerChild.OpensTheSharedDriverAndCloses", bench.Folder()), 0);
  EXPECT_EQ(DriverRefCount(), 1);
  EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  ZvProxy_Close();
  EXPECT_EQ(DriverServiceState(), 0u);
}

struct CloseCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture.
  void (*arrange)();
  bool removed;
};

// Deletes the count from the driver's key while the driver runs. A count that cannot be read is
// not taken as 0, so the close must leave the driver in place.
void RemoveCount() {
  HKEY key = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\ZelUpx", 0, KEY_ALL_ACCESS, &key);
  RegDeleteValueW(key, L"RefCount");
  RegCloseKey(key);
}

TEST(InstallerScenario, CloseRemovesTheDriverOnlyWhenTheCountReadsZero) {
  const CloseCase cases[] = {
      {"count 0 after the close", [] {}, true},
      {"count missing", RemoveCount, false},
      {"count 1: another holder", [] { sim::KernelDeviceOpened("ZelUpx"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::FreshBench bench;
    ASSERT_EQ(ZvProxy_Open(), 1);
    c.arrange();
    // The open brings the count to 1 and the close takes it to 0. In the last row the extra holder
    // makes it 2, so 1 is left and the driver stays. The close itself returns 1 either way.
    EXPECT_EQ(ZvProxy_Close(), 1);
    EXPECT_EQ(DriverServiceState(), c.removed ? 0u : static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(tvtest::NativeFileExists(tvtest::kInstalledDriver), !c.removed);
  }
}

TEST(InstallerScenario, AServiceLeftRunningByACrashedRunIsStoppedDeletedAndCreatedAfresh) {
  tvtest::FreshBench bench;
  ZvProxyInstaller crashed = tvtest::NewRecord();
  ASSERT_EQ(ZvProxy_InstallAndOpen(&crashed), 1);
  // The crashed run's handle went away with it; the count fell to 0.
  CloseHandle(crashed.hDevice);
  CloseHandle(crashed.hRefCountMutex);
  ASSERT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_EQ(DriverRefCount(), 0);
  // The count follows the open device handles, so 0 with a running service tells the install that
  // no one holds it. It can then stop and replace the service.
  ASSERT_EQ(ZvProxy_Open(), 1);
  EXPECT_EQ(DriverRefCount(), 1);
  ZvProxy_Close();
  EXPECT_EQ(DriverServiceState(), 0u);
}

TEST(InstallerScenario, AStaleServiceMarkedForDeletionFailsTheInstallCleanlyUntilItGoesAway) {
  tvtest::FreshBench bench;
  ZvProxyInstaller crashed = tvtest::NewRecord();
  ASSERT_EQ(ZvProxy_InstallAndOpen(&crashed), 1);
  CloseHandle(crashed.hDevice);
  CloseHandle(crashed.hRefCountMutex);
  // Someone deleted the service but still holds a handle to it.
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  SC_HANDLE holder = OpenServiceW(scm, L"ZelUpx", SERVICE_ALL_ACCESS);
  ASSERT_TRUE(DeleteService(holder));

  // Counted with the manager and service handles open, so a leak in the failed install would stand
  // out.
  const size_t handles = platform::OpenHandleCount();
  EXPECT_EQ(ZvProxy_Open(), 0);
  EXPECT_EQ(g_ZvProxy.hDevice, nullptr);
  EXPECT_EQ(g_ZvProxy.hRefCountMutex, nullptr);
  EXPECT_EQ(platform::OpenHandleCount(), handles);

  // A deleted service goes away when its last handle is closed, which frees the name for the next
  // install.
  CloseServiceHandle(holder);
  CloseServiceHandle(scm);
  EXPECT_EQ(DriverServiceState(), 0u);
  ASSERT_EQ(ZvProxy_Open(), 1);
  EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_RUNNING));
  ZvProxy_Close();
}

TEST(InstallerScenario, ARefusedServiceManagerStillOpensADriverThatRuns) {
  tvtest::FreshBench bench;
  ZvProxyInstaller earlier = tvtest::NewRecord();
  ASSERT_EQ(ZvProxy_InstallAndOpen(&earlier), 1);
  CloseHandle(earlier.hDevice);
  CloseHandle(earlier.hRefCountMutex);
  ASSERT_EQ(DriverRefCount(), 0);
  // The install cannot replace the service now, but the driver still runs, so opening its device
  // is enough.
  sim::SetServiceFaults({.denyManager = true});
  EXPECT_EQ(ZvProxy_Open(), 1);
  // Lifted before the close, which needs the manager to remove the service.
  sim::SetServiceFaults({});
  ZvProxy_Close();
}

TEST(InstallerScenario, ARefusedServiceManagerWithNoDriverRunningFails) {
  tvtest::FreshBench bench;
  sim::SetServiceFaults({.denyManager = true});
  EXPECT_EQ(ZvProxy_Open(), 0);
  EXPECT_EQ(g_ZvProxy.hDevice, nullptr);
}

TEST(InstallerScenario, WithoutTheRedirectionFunctionsAWow64ProcessInstallsNothing) {
  // Each function is removed in turn. Turning redirection off is of no use if it cannot be turned
  // back on, so both must be present before a file is written.
  for (const char* missing : {"Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"}) {
    SCOPED_TRACE(missing);
    tvtest::FreshBench bench;
    tvtest::UseProfile(sim::Arch::kX64, true, {missing});
    const int modules = platform::LoadedModuleCount();
    EXPECT_EQ(ZvProxy_Open(), 0);
    EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kInstalledDriver));
    EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kTempN));
    EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kTempS));
    EXPECT_EQ(DriverServiceState(), 0u);
    EXPECT_TRUE(platform::Wow64RedirectionActive());
    EXPECT_EQ(platform::LoadedModuleCount(), modules);
  }
}

TEST(InstallerScenario, ARecordWithoutAnImageForItsMachineFails) {
  tvtest::FreshBench bench;
  ZvProxyInstaller rec = tvtest::NewRecord();
  // The bench's machine is x64 here, so the builds left in the record are of no use.
  rec.pImages[ZVPROXY_ARCH_X64] = nullptr;
  EXPECT_EQ(ZvProxy_InstallAndOpen(&rec), 0);
  EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kInstalledDriver));
}

}  // namespace

namespace {

TEST(InstallerScenario, ATemporaryCopyThatCannotBeWrittenInstallsNothing) {
  tvtest::FreshBench bench;
  // A folder where the s copy goes: creating the file fails.
  std::filesystem::create_directories(platform::ToHostPath(tvtest::kTempS));
  EXPECT_EQ(ZvProxy_Open(), 0);
  EXPECT_EQ(g_ZvProxy.hRefCountMutex, nullptr);
  EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kInstalledDriver));
  EXPECT_EQ(DriverServiceState(), 0u);
}

TEST(InstallerScenario, ADriverTheLoaderRefusesFailsTheInstallAndTheNextRunRecovers) {
  tvtest::FreshBench bench;
  // A newer installed file for another machine is kept, and the x64 loader refuses it.
  tvtest::WriteNativeFile(tvtest::kInstalledDriver, tvtest::ImageWithVersion(ZVPROXY_ARCH_X86, "9.0.0.0"));
  EXPECT_EQ(ZvProxy_Open(), 0);
  // The service was created before the start failed and stays behind stopped, so the next open
  // does not begin on an empty machine.
  EXPECT_EQ(DriverServiceState(), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(sim::IsKernelServiceRunning("ZelUpx"));
  tvtest::WriteNativeFile(tvtest::kInstalledDriver, tvtest::ImageWithVersion(ZVPROXY_ARCH_X86, "1.0.0.0"));
  ASSERT_EQ(ZvProxy_Open(), 1);
  EXPECT_EQ(tvtest::ReadNativeFile(tvtest::kInstalledDriver), tvtest::EmbeddedImage(ZVPROXY_ARCH_X64));
  ZvProxy_Close();
}

}  // namespace
