// COSInfo over the machine profile's version and WOW64 answers.
#include <gtest/gtest.h>

#include "device/os_info.h"
#include "support/fixtures.h"

#include <sim/machine.h>

namespace {

// The fields up to missing describe the machine to simulate; the expect fields are what COSInfo
// must then report.
struct Profile {
  const char* what;
  sim::Arch arch;
  bool wow64;
  std::uint32_t major, minor;
  bool refuseExtended;
  const char* missing;  // a hidden Kernel32 export, or null
  DWORD expectMajor, expectMinor;
  BOOL expectWow64;
};

TEST(COSInfo, QueryReadsVersionAndWow64) {
  // The third row runs under WOW64 but hides IsWow64Process, so COSInfo can't ask and must report
  // FALSE. The second refuses the extended version record and still expects 6.2.
  const Profile cases[] = {
      {"x64 under WOW64, 10.0", sim::Arch::kX64, true, 10, 0, false, nullptr, 10, 0, TRUE},
      {"extended record refused, 6.2", sim::Arch::kX64, true, 6, 2, true, nullptr, 6, 2, TRUE},
      {"IsWow64Process absent", sim::Arch::kX64, true, 10, 0, false, "IsWow64Process", 10, 0, FALSE},
      {"native x86, 5.1", sim::Arch::kX86, false, 5, 1, false, nullptr, 5, 1, FALSE},
      {"native ARM64", sim::Arch::kArm64, false, 10, 0, false, nullptr, 10, 0, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::FreshBench bench;
    sim::MachineProfile p;
    p.arch = c.arch;
    p.wow64 = c.wow64;
    p.major = c.major;
    p.minor = c.minor;
    p.refuseExtendedVersion = c.refuseExtended;
    if (c.missing) p.missingExports.insert(c.missing);
    // Must be saved before Query, which reads the simulated machine's answers.
    sim::SaveMachineProfile(p);
    COSInfo info;
    info.Query();
    EXPECT_EQ(info.m_dwMajorVersion, c.expectMajor);
    EXPECT_EQ(info.m_dwMinorVersion, c.expectMinor);
    EXPECT_EQ(info.m_bIsWow64, c.expectWow64);
    EXPECT_NE(info.m_hKernel32, nullptr);
    EXPECT_NE(info.m_pfnWow64DisableWow64FsRedirection, nullptr);
    EXPECT_NE(info.m_pfnWow64RevertWow64FsRedirection, nullptr);
    // Null exactly when the row hides an export. This holds because IsWow64Process is the only
    // name the table hides.
    EXPECT_EQ(info.m_pfnIsWow64Process == nullptr, c.missing != nullptr);
    EXPECT_TRUE(info.FreeKernel32());
  }
}

TEST(COSInfo, ConstructedEmptyAndFreeWithoutQueryGivesZero) {
  COSInfo info;
  EXPECT_EQ(info.m_hKernel32, nullptr);
  EXPECT_EQ(info.m_pfnIsWow64Process, nullptr);
  EXPECT_EQ(info.m_dwMajorVersion, 0u);
  EXPECT_EQ(info.m_dwMinorVersion, 0u);
  EXPECT_EQ(info.m_bIsWow64, FALSE);
  // Without a Query there is no module handle to free, and the call reports that with FALSE.
  EXPECT_EQ(info.FreeKernel32(), FALSE);
}

// The first query reads 6.1. The second finds 10 and no WOW64 in the profile but has both version
// records refused, so the old version and the old WOW64 flag must survive.
TEST(COSInfo, WhenBothRecordsAreRefusedTheFirstAnswerStays) {
  tvtest::FreshBench bench;
  sim::MachineProfile p;
  p.major = 6;
  p.minor = 1;
  sim::SaveMachineProfile(p);
  COSInfo info;
  info.Query();
  p.major = 10;
  p.wow64 = false;
  p.refuseVersion = true;
  sim::SaveMachineProfile(p);
  info.Query();
  EXPECT_EQ(info.m_dwMajorVersion, 6u);
  EXPECT_EQ(info.m_dwMinorVersion, 1u);
  EXPECT_EQ(info.m_bIsWow64, TRUE);
  EXPECT_TRUE(info.FreeKernel32());
}

// Two queries raise the module count by 2, but the object remembers one handle. The first free
// drops the count to before + 1 and clears the handle, so the second free returns FALSE.
TEST(COSInfo, EveryQueryTakesAModuleReferenceAndFreeReleasesTheNewest) {
  const int before = platform::LoadedModuleCount();
  COSInfo info;
  info.Query();
  info.Query();
  EXPECT_EQ(platform::LoadedModuleCount(), before + 2);
  EXPECT_TRUE(info.FreeKernel32());
  EXPECT_EQ(info.m_hKernel32, nullptr);
  EXPECT_EQ(platform::LoadedModuleCount(), before + 1);
  EXPECT_FALSE(info.FreeKernel32());
  // The first query's reference is left over (each Query pairs with one FreeKernel32).
  HMODULE h = LoadLibraryW(L"Kernel32.dll");
  // The load above was only for a handle and raised the count to before + 2. One free undoes that
  // load, the other the leftover reference.
  FreeLibrary(h);
  FreeLibrary(h);
  EXPECT_EQ(platform::LoadedModuleCount(), before);
}

}  // namespace
