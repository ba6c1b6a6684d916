// Version and WOW64 queries answer from the bench's machine profile.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <sim/bench.h>
#include <sim/machine.h>
#include <win/errors.h>
#include <win/sysinfo.h>

#include <thread>

#include "support/fixtures.h"

namespace {

// Saves a machine profile into a fresh bench and checks that the system queries and path
// translation answer from it. A saved profile affects the calls made after it, so a test may save,
// ask, save again and ask again. UI language, locale and file-system redirection are also
// overridden for the calling thread, on top of the profile. Tests that change one setting load the
// current profile first; those that start from a new MachineProfile take its defaults for
// everything else.
struct ArchCase {
  sim::Arch arch;
  bool wow64;
  WORD nativeArch;
  USHORT nativeMachine;
  // IMAGE_FILE_MACHINE_UNKNOWN here means that the process does not run under WOW64; it is not a
  // failure. A 32-bit process on x64 gives I386 here and AMD64 as the native machine.
  USHORT processMachine;
  BOOL isWow64;
};

TEST(SysInfo, ArchitectureAndWow64FollowTheProfile) {
  const ArchCase cases[] = {
      {sim::Arch::kX86, false, PROCESSOR_ARCHITECTURE_INTEL, IMAGE_FILE_MACHINE_I386, IMAGE_FILE_MACHINE_UNKNOWN, FALSE},
      {sim::Arch::kX64, true, PROCESSOR_ARCHITECTURE_AMD64, IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_I386, TRUE},
      {sim::Arch::kX64, false, PROCESSOR_ARCHITECTURE_AMD64, IMAGE_FILE_MACHINE_AMD64, IMAGE_FILE_MACHINE_UNKNOWN, FALSE},
      {sim::Arch::kArm64, true, PROCESSOR_ARCHITECTURE_ARM64, IMAGE_FILE_MACHINE_ARM64, IMAGE_FILE_MACHINE_I386, TRUE},
  };
  for (const auto& c : cases) {
    tvtest::FreshBench bench;
    sim::MachineProfile p;
    p.arch = c.arch;
    p.wow64 = c.wow64;
    sim::SaveMachineProfile(p);
    SYSTEM_INFO si;
    GetNativeSystemInfo(&si);
    EXPECT_EQ(si.wProcessorArchitecture, c.nativeArch);
    // Neither is 0, the value of IMAGE_FILE_MACHINE_UNKNOWN, so an output left unwritten cannot
    // pass for the native case.
    USHORT pm = 1, nm = 1;
    ASSERT_TRUE(IsWow64Process2(GetCurrentProcess(), &pm, &nm));
    EXPECT_EQ(pm, c.processMachine);
    EXPECT_EQ(nm, c.nativeMachine);
    // 2 is neither TRUE nor FALSE, so an unwritten result fails in both kinds of case.
    BOOL w = 2;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &w));
    EXPECT_EQ(w, c.isWow64);
  }
}

TEST(SysInfo, TheSystemDefaultLanguageIsTheProfilesAndUsEnglishUnlessItSaysOtherwise) {
  tvtest::FreshBench bench;
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0409);
  sim::MachineProfile p = sim::LoadMachineProfile();
  p.language = 0x0407;
  sim::SaveMachineProfile(p);
  EXPECT_EQ(GetSystemDefaultLangID(), 0x0407);
}

TEST(SysInfo, TheThreadUiLanguageIsPerThreadAndZeroGoesBackToTheProfiles) {
  tvtest::FreshBench bench;
  sim::MachineProfile p = sim::LoadMachineProfile();
  p.language = 0x0407;
  sim::SaveMachineProfile(p);
  EXPECT_EQ(GetThreadUILanguage(), 0x0407);
  EXPECT_EQ(SetThreadUILanguage(0x0409), 0x0409);
  EXPECT_EQ(GetThreadUILanguage(), 0x0409);
  LANGID other = 0;
  // A new thread has no override of its own and so sees the profile's 0x0407, although this thread
  // is at 0x0409.
  std::thread([&] { other = GetThreadUILanguage(); }).join();
  EXPECT_EQ(other, 0x0407);
  // Zero removes the override, and the call returns the language that now applies, not the zero
  // passed in.
  EXPECT_EQ(SetThreadUILanguage(0), 0x0407);
  EXPECT_EQ(GetThreadUILanguage(), 0x0407);
  // The locale also starts from the profile's language and has its own override for each thread.
  EXPECT_EQ(GetThreadLocale(), 0x0407u);
  EXPECT_TRUE(SetThreadLocale(0x0409));
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  LCID otherLocale = 0;
  std::thread([&] { otherLocale = GetThreadLocale(); }).join();
  EXPECT_EQ(otherLocale, 0x0407u);
}

TEST(SysInfo, GetVersionExTakesBothRecordSizesAndRefusesOthers) {
  tvtest::FreshBench bench;
  OSVERSIONINFOEXW ex{};
  // The size field is how the callee tells which record it was given, so it must be filled in
  // before the call.
  ex.dwOSVersionInfoSize = sizeof ex;
  ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  EXPECT_EQ(ex.dwMajorVersion, 10u);
  OSVERSIONINFOW basic{};
  basic.dwOSVersionInfoSize = sizeof basic;
  ASSERT_TRUE(GetVersionExW(&basic));
  // 12 bytes matches neither record, so the call must fail even though the buffer is large enough.
  basic.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(GetVersionExW(&basic));

  sim::MachineProfile p;
  p.refuseExtendedVersion = true;
  p.major = 6;
  p.minor = 1;
  sim::SaveMachineProfile(p);
  // The same record was accepted above; with the extended form refused, a caller has to fall back
  // to the basic one, which still answers 6.1.
  EXPECT_FALSE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
  // Puts back the size that the refusal check set to 12.
  basic.dwOSVersionInfoSize = sizeof basic;
  ASSERT_TRUE(GetVersionExW(&basic));
  EXPECT_EQ(basic.dwMajorVersion, 6u);
  EXPECT_EQ(basic.dwMinorVersion, 1u);
}

TEST(SysInfo, Kernel32ExportsCanBeHiddenAndLoadsArePaired) {
  tvtest::FreshBench bench;
  // Compared again at the end: the successful load is undone by FreeLibrary, and the failed load
  // of user32.dll must add nothing.
  const int before = platform::LoadedModuleCount();
  HMODULE k = LoadLibraryW(L"KERNEL32.DLL");
  ASSERT_NE(k, nullptr);
  EXPECT_NE(GetProcAddress(k, "IsWow64Process"), nullptr);
  sim::MachineProfile p;
  // The module is already loaded at this point, so the hidden export shows that GetProcAddress
  // follows the profile as it stands at the lookup.
  p.missingExports = {"IsWow64Process2"};
  sim::SaveMachineProfile(p);
  EXPECT_EQ(GetProcAddress(k, "IsWow64Process2"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(L"user32.dll"), nullptr);
  EXPECT_TRUE(FreeLibrary(k));
  EXPECT_EQ(platform::LoadedModuleCount(), before);
}

TEST(SysInfo, System32IsRedirectedUnderWow64UntilDisabledOnThisThread) {
  tvtest::FreshBench bench;
  const std::string c = sim::Bench::Current().SystemDrive().string();
  EXPECT_EQ(platform::ToHostPath(L"C:\\Windows\\System32\\drivers\\x.sys"), c + "/Windows/SysWOW64/drivers/x.sys");
  // drivers\etc is exempt from redirection, so the hosts file resolves to the real System32 while
  // its sibling x.sys goes to SysWOW64.
  EXPECT_EQ(platform::ToHostPath(L"C:\\Windows\\System32\\drivers\\etc\\hosts"), c + "/Windows/System32/drivers/etc/hosts");
  // Receives the previous state, which has to be handed back to the revert call.
  PVOID old = nullptr;
  ASSERT_TRUE(Wow64DisableWow64FsRedirection(&old));
  EXPECT_EQ(platform::ToHostPath(L"C:\\Windows\\System32\\drivers\\x.sys"), c + "/Windows/System32/drivers/x.sys");
  ASSERT_TRUE(Wow64RevertWow64FsRedirection(old));
  // Redirection is in force again, and the lower-case spelling of the folder is redirected as
  // well.
  EXPECT_EQ(platform::ToHostPath(L"C:\\Windows\\system32\\drivers\\x.sys"), c + "/Windows/SysWOW64/drivers/x.sys");

  sim::MachineProfile native;
  native.wow64 = false;
  sim::SaveMachineProfile(native);
  EXPECT_EQ(platform::ToHostPath(L"C:\\Windows\\System32\\drivers\\x.sys"), c + "/Windows/System32/drivers/x.sys");
  // A native process has no redirection to switch off, so the call fails.
  EXPECT_FALSE(Wow64DisableWow64FsRedirection(&old));
}

}  // namespace
