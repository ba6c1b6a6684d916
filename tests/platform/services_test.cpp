// The service control manager: what Windows documents for the calls the
// program makes, and the bench's service table shared by its processes.
#include <gtest/gtest.h>
#include <sim/driver_image.h>
#include <sim/kernel_services.h>
#include <sim/machine.h>
#include <sim/service_table.h>
#include <platform/paths.h>
#include <win/registry.h>
#include <win/services.h>
#include <win/sysinfo.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/fixtures.h"

namespace {

// Drives the service control manager through the Win32 service calls and checks results, error
// codes, registry keys and the running state seen by the simulated kernel. Each test starts from a
// fresh bench, which holds the service table, the registry and the driver file, so one service
// name and one image path can serve throughout. A typical path is to write a driver image, open
// the manager, create the service, start it, stop it and close the handles. The image must be in
// place before the start, because that is when a missing or bad file is reported. Handles matter
// as much as calls: deletion completes only when the last one closes and the service is stopped.
const wchar_t kName[] = L"SvcTest";
const wchar_t kImage[] = L"C:\\Windows\\system32\\drivers\\SvcTest.sys";

// Builds the smallest image these tests need: 512 zero bytes with "MZ" at 0, the header offset
// 0x80 stored at 0x3C, the PE signature at 0x80, and the machine number right after it, low byte
// first. AMD64 is 0x8664, so 0x64 goes to 0x84 and 0x86 to 0x85. The bench's marker sits at 0x100,
// clear of those headers.
std::vector<char> DriverImage(USHORT machine) {
  std::vector<char> b(0x200, 0);
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = static_cast<char>(0x80);
  std::memcpy(&b[0x80], "PE\0\0", 4);
  b[0x84] = static_cast<char>(machine & 0xFF);
  b[0x85] = static_cast<char>(machine >> 8);
  std::memcpy(&b[0x100], sim::kBenchDriverMarker, sizeof sim::kBenchDriverMarker);
  return b;
}

// Writes in the caller's view (WOW64-redirected when that is on).
void WriteViewFile(const wchar_t* windowsPath, const std::vector<char>& bytes) {
  std::ofstream(platform::ToHostPath(windowsPath), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes in the native view, where the kernel's loader looks.
void WriteHostFile(const wchar_t* windowsPath, const std::vector<char>& bytes) {
  PVOID old = nullptr;
  const bool disabled = Wow64DisableWow64FsRedirection(&old);
  WriteViewFile(windowsPath, bytes);
  // Reverts only after a successful disable; otherwise "old" holds nothing to restore and the
  // write has simply gone through the current view.
  if (disabled) Wow64RevertWow64FsRedirection(old);
}

// Call it after the bench is built and before files are written or services started: the profile
// decides both where a system path lands and which machine's drivers load.
void UseProfile(sim::Arch arch, bool wow64) {
  sim::MachineProfile p;
  p.arch = arch;
  p.wow64 = wow64;
  sim::SaveMachineProfile(p);
}

// Owns a manager handle for one scope. Declared after the bench in each test, it is destroyed
// first, so the handle closes while the bench still exists.
struct Scm {
  SC_HANDLE h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ~Scm() {
    if (h) CloseServiceHandle(h);
  }
};

// Creates a kernel driver service whose display name equals its name. The caller closes the
// returned handle; null means failure, with the reason in GetLastError.
SC_HANDLE Create(SC_HANDLE scm, const wchar_t* name = kName, const wchar_t* image = kImage,
                 DWORD start = SERVICE_DEMAND_START) {
  return CreateServiceW(scm, name, name, SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, start, SERVICE_ERROR_IGNORE, image,
                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A failed query marks the test as failed and yields 0 from the zeroed struct, which is none of
// the service states, so a comparison with a real state fails too.
DWORD State(SC_HANDLE svc) {
  SERVICE_STATUS st{};
  EXPECT_TRUE(QueryServiceStatus(svc, &st));
  return st.dwCurrentState;
}

// Looks in the registry instead of asking the manager, so it shows whether the service's stored
// record is really gone. A key that cannot be opened for whatever reason counts as absent.
bool ServiceKeyExists(const wchar_t* name) {
  HKEY key = nullptr;
  std::wstring path = std::wstring(L"System\\CurrentControlSet\\Services\\") + name;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

TEST(Services, CreateServiceWOfAnExistingNameFailsWithServiceExists) {
  tvtest::FreshBench bench;
  Scm scm;
  SC_HANDLE svc = Create(scm.h);
  ASSERT_NE(svc, nullptr);
  SetLastError(0);
  // Differs from the existing name only in case, so the clash shows that service names are
  // compared without regard to it.
  EXPECT_EQ(Create(scm.h, L"SVCTEST"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  CloseServiceHandle(svc);
}

TEST(Services, CreateServiceWWritesTheServiceKey) {
  tvtest::FreshBench bench;
  Scm scm;
  // The service outlives its only handle; closing is not deleting.
  CloseServiceHandle(Create(scm.h));
  HKEY key = nullptr;
  // The "SERVICES" spelling also exercises key lookup without regard to case.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\SERVICES\\SvcTest", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  struct Expect {
    const wchar_t* name;
    DWORD value;
  };
  for (const Expect& e : {Expect{L"Type", SERVICE_KERNEL_DRIVER}, Expect{L"Start", SERVICE_DEMAND_START},
                          Expect{L"ErrorControl", SERVICE_ERROR_IGNORE}}) {
    // Starts at 99, which matches none of the expected values, so a query that wrote nothing would
    // be noticed. The size is reset on each turn because the query overwrites it.
    DWORD v = 99, size = sizeof v, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, e.name, nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(v, e.value) << e.name;
  }
  wchar_t path[MAX_PATH] = {};
  // In bytes, not characters, as the registry calls expect.
  DWORD size = sizeof path;
  ASSERT_EQ(RegQueryValueExW(key, L"ImagePath", nullptr, nullptr, reinterpret_cast<LPBYTE>(path), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(path, kImage);
  RegCloseKey(key);
}

TEST(Services, OpenServiceWOfAnUnknownNameFailsWithServiceDoesNotExist) {
  tvtest::FreshBench bench;
  Scm scm;
  EXPECT_EQ(OpenServiceW(scm.h, L"NoSuchService", SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST(Services, StartingARecognisedDriverRunsItAndStopStopsIt) {
  tvtest::FreshBench bench;
  // Built for the bench's own machine, since an image for another one is refused.
  WriteHostFile(kImage, DriverImage(sim::NativeMachine()));
  Scm scm;
  SC_HANDLE svc = Create(scm.h);
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(StartServiceW(svc, 0, nullptr));
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_RUNNING));
  // Asks the kernel side directly, so a state that only the manager's table reports would not
  // pass.
  EXPECT_TRUE(sim::IsKernelServiceRunning("SvcTest"));
  EXPECT_FALSE(StartServiceW(svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(sim::IsKernelServiceRunning("SvcTest"));
  // Stopping is not repeatable: a service that is already stopped answers with an error of its
  // own.
  EXPECT_FALSE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  CloseServiceHandle(svc);
}

TEST(Services, StartServiceWOfAnImageTheLoaderCannotTakeFailsAsWindowsDoes) {
  struct Case {
    const char* what;
    std::vector<char> bytes;  // empty: no file
    DWORD start;
    DWORD error;
  };
  // Each row but the last breaks one thing about the image. The last has a good image and a
  // disabled start type, so its error can only come from the start type.
  const Case cases[] = {
      {"missing image", {}, SERVICE_DEMAND_START, ERROR_FILE_NOT_FOUND},
      {"not a driver", std::vector<char>(64, 'x'), SERVICE_DEMAND_START, ERROR_BAD_EXE_FORMAT},
      {"PE without the marker", [] {
         auto b = DriverImage(IMAGE_FILE_MACHINE_AMD64);
         // Spoils the first marker byte only. The PE headers stay valid, so the refusal must come
         // from the marker.
         b[0x100] = 0;
         return b;
       }(), SERVICE_DEMAND_START, ERROR_BAD_EXE_FORMAT},
      {"driver for another machine", DriverImage(IMAGE_FILE_MACHINE_I386), SERVICE_DEMAND_START, ERROR_BAD_EXE_FORMAT},
      {"disabled", DriverImage(IMAGE_FILE_MACHINE_AMD64), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
  };
  for (const auto& c : cases) {
    // Built anew for each row; a service or driver file left by the row before would change the
    // outcome.
    tvtest::FreshBench bench;
    // Fixes the native machine as x64, which makes the I386 image the wrong one and the AMD64
    // images the right ones on whatever host runs the test.
    UseProfile(sim::Arch::kX64, true);
    if (!c.bytes.empty()) WriteHostFile(kImage, c.bytes);
    Scm scm;
    SC_HANDLE svc = Create(scm.h, kName, kImage, c.start);
    EXPECT_FALSE(StartServiceW(svc, 0, nullptr)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    EXPECT_FALSE(sim::IsKernelServiceRunning("SvcTest")) << c.what;
    CloseServiceHandle(svc);
  }
}

// The kernel loads ImagePath from the native System32, whatever view the caller has.
TEST(Services, TheImageIsReadWithoutWow64Redirection) {
  tvtest::FreshBench bench;
  UseProfile(sim::Arch::kX64, true);
  // The test means something only with redirection on. Without it, the first write would reach the
  // native directory and the first start would succeed.
  ASSERT_TRUE(platform::Wow64RedirectionActive());
  // Written through the redirected view: it lands in SysWOW64\drivers.
  WriteViewFile(kImage, DriverImage(IMAGE_FILE_MACHINE_AMD64));
  Scm scm;
  SC_HANDLE svc = Create(scm.h);
  EXPECT_FALSE(StartServiceW(svc, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The same Windows path now reaches the native directory, and the handle that failed above can
  // start the service without being reopened.
  WriteHostFile(kImage, DriverImage(IMAGE_FILE_MACHINE_AMD64));
  EXPECT_TRUE(StartServiceW(svc, 0, nullptr));
  SERVICE_STATUS st{};
  ControlService(svc, SERVICE_CONTROL_STOP, &st);
  CloseServiceHandle(svc);
}

TEST(Services, ADeletedServiceIsMarkedUntilItsLastHandleCloses) {
  tvtest::FreshBench bench;
  Scm scm;
  SC_HANDLE first = Create(scm.h);
  SC_HANDLE second = OpenServiceW(scm.h, kName, SERVICE_ALL_ACCESS);
  ASSERT_NE(second, nullptr);
  // Only marks the service, since "second" is still open. Closing "first" next leaves one handle,
  // which is enough to keep the key.
  ASSERT_TRUE(DeleteService(first));
  CloseServiceHandle(first);
  // Still there while a handle is open.
  EXPECT_TRUE(ServiceKeyExists(kName));
  // The name stays taken while the mark stands, and the error differs from the one for an ordinary
  // existing service.
  EXPECT_EQ(Create(scm.h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_FALSE(DeleteService(second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_FALSE(StartServiceW(second, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  CloseServiceHandle(second);
  // The last service handle is closed, so the key goes at once. The manager handle is still open
  // and does not hold it back.
  EXPECT_FALSE(ServiceKeyExists(kName));
  EXPECT_EQ(OpenServiceW(scm.h, kName, SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST(Services, ARunningServiceMarkedForDeletionGoesAwayWhenItStops) {
  tvtest::FreshBench bench;
  WriteHostFile(kImage, DriverImage(sim::NativeMachine()));
  Scm scm;
  SC_HANDLE svc = Create(scm.h);
  ASSERT_TRUE(StartServiceW(svc, 0, nullptr));
  ASSERT_TRUE(DeleteService(svc));
  // No service handle is left now, yet the running driver keeps the service alive, which is why it
  // can be opened again below.
  CloseServiceHandle(svc);
  svc = OpenServiceW(scm.h, kName, SERVICE_ALL_ACCESS);
  ASSERT_NE(svc, nullptr);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
  CloseServiceHandle(svc);
  // Both conditions are met: the service has stopped and its last handle is closed. Creating it
  // again then shows that the name is free.
  EXPECT_FALSE(ServiceKeyExists(kName));
  svc = Create(scm.h);
  EXPECT_NE(svc, nullptr);
  CloseServiceHandle(svc);
}

TEST(Services, CallsNeedTheAccessTheHandleWasOpenedWith) {
  tvtest::FreshBench bench;
  WriteHostFile(kImage, DriverImage(sim::NativeMachine()));
  Scm scm;
  CloseServiceHandle(Create(scm.h));
  // This handle may only query, so start and delete are refused by the handle's access, although
  // the image and the service are fine.
  SC_HANDLE query = OpenServiceW(scm.h, kName, SERVICE_QUERY_STATUS);
  EXPECT_FALSE(StartServiceW(query, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteService(query));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(query);
  // The reverse case: start and stop are granted but not the status query. ControlService still
  // works and fills the status, because the stop right alone covers it.
  SC_HANDLE startStop = OpenServiceW(scm.h, kName, DELETE | SERVICE_START | SERVICE_STOP);
  SERVICE_STATUS st{};
  EXPECT_FALSE(QueryServiceStatus(startStop, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(StartServiceW(startStop, 0, nullptr));
  EXPECT_TRUE(ControlService(startStop, SERVICE_CONTROL_STOP, &st));
  CloseServiceHandle(startStop);
  // Connecting does not include the right to create services. "Other" is a free name, so the
  // refusal cannot be a name clash.
  SC_HANDLE connectOnly = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  EXPECT_EQ(Create(connectOnly, L"Other"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(connectOnly);
}

TEST(Services, AStopWhileTheDriverDeviceIsOpenStaysPendingUntilTheLastCloses) {
  tvtest::FreshBench bench;
  WriteHostFile(kImage, DriverImage(sim::NativeMachine()));
  Scm scm;
  SC_HANDLE svc = Create(scm.h);
  ASSERT_TRUE(StartServiceW(svc, 0, nullptr));
  // Stands for a program opening the driver's device; it raises the reference count that holds up
  // the stop.
  sim::KernelDeviceOpened("SvcTest");
  EXPECT_EQ(sim::KernelDeviceRefCount("SvcTest"), 1u);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(st.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  // Pending still counts as running on the kernel side, since the driver cannot unload with a
  // device open.
  EXPECT_TRUE(sim::IsKernelServiceRunning("SvcTest"));
  EXPECT_FALSE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  // The last close finishes the stop by itself: the state turns to stopped with no further control
  // call.
  sim::KernelDeviceClosed("SvcTest");
  EXPECT_EQ(sim::KernelDeviceRefCount("SvcTest"), 0u);
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_FALSE(sim::IsKernelServiceRunning("SvcTest"));
  CloseServiceHandle(svc);
}

TEST(Services, ADeniedManagerFailsWithAccessDenied) {
  tvtest::FreshBench bench;
  sim::SetServiceFaults({.denyManager = true});
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Services, CloseServiceHandleOfAClosedHandleFailsWithInvalidHandle) {
  tvtest::FreshBench bench;
  // A bare handle instead of Scm, whose destructor would close the same handle once more.
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  EXPECT_TRUE(CloseServiceHandle(scm));
  EXPECT_FALSE(CloseServiceHandle(scm));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The child leaves without closing its handle, as a process that crashes.
TEST(ServicesChild, StartsTheServiceAndDiesHoldingAHandle) {
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process";
  Scm scm;
  SC_HANDLE svc = OpenServiceW(scm.h, kName, SERVICE_ALL_ACCESS);
  // _Exit skips destructors, so neither the service handle nor the manager handle is closed. Code
  // 3 tells the parent that the open or the start failed; 0 means the service was started.
  if (!svc || !StartServiceW(svc, 0, nullptr)) std::_Exit(3);
  std::_Exit(0);
}

TEST(Services, TheTableIsSharedAcrossProcessesAndADeadProcessHoldsNoHandle) {
  tvtest::FreshBench bench;
  WriteHostFile(kImage, DriverImage(sim::NativeMachine()));
  Scm scm;
  // The service is left in the table with no handle open, for the child to find by name.
  CloseServiceHandle(Create(scm.h));
  ASSERT_EQ(tvtest::RunChildTest("ServicesChild.StartsTheServiceAndDiesHoldingAHandle", bench.Folder()), 0);
  SC_HANDLE svc = OpenServiceW(scm.h, kName, SERVICE_ALL_ACCESS);
  ASSERT_NE(svc, nullptr);
  // The service was started by a process that no longer exists, so the running state belongs to
  // the bench and not to the process.
  EXPECT_EQ(State(svc), static_cast<DWORD>(SERVICE_RUNNING));
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(svc, SERVICE_CONTROL_STOP, &st));
  ASSERT_TRUE(DeleteService(svc));
  CloseServiceHandle(svc);
  // Were the dead child's handle still counted, the deletion would stay pending and the key would
  // remain.
  EXPECT_FALSE(ServiceKeyExists(kName));
}

}  // namespace
