// The driver build for the machine: the architecture index and the WOW64 answer.
#include <gtest/gtest.h>
#include <win/sysinfo.h>

#include "device/proxy_installer.h"
#include "installer_support.h"
#include "support/fixtures.h"

namespace {

struct ArchCase {
  const char* what;
  sim::Arch arch;
  bool wow64;
  std::set<std::string> missing;
  DWORD index;  // 7: left as it was
  BOOL isWow64;
};

// The index and the answer stay the same when IsWow64Process2 is absent. With both functions gone
// the index keeps its 7 and the answer is FALSE, so a caller must give the index a value of its
// own beforehand.
TEST(InstallerArch, GetArchIndexFollowsTheFunctionsKernel32Offers) {
  const ArchCase cases[] = {
      {"x64 under WOW64", sim::Arch::kX64, true, {}, ZVPROXY_ARCH_X64, TRUE},
      {"ARM64 under WOW64", sim::Arch::kArm64, true, {}, ZVPROXY_ARCH_ARM64, TRUE},
      {"x86 native", sim::Arch::kX86, false, {}, ZVPROXY_ARCH_X86, FALSE},
      {"x64 native", sim::Arch::kX64, false, {}, ZVPROXY_ARCH_X64, FALSE},
      {"no IsWow64Process2, x64", sim::Arch::kX64, true, {"IsWow64Process2"}, ZVPROXY_ARCH_X64, TRUE},
      {"no IsWow64Process2, ARM64", sim::Arch::kArm64, true, {"IsWow64Process2"}, ZVPROXY_ARCH_ARM64, TRUE},
      {"no IsWow64Process2, x86", sim::Arch::kX86, false, {"IsWow64Process2"}, ZVPROXY_ARCH_X86, FALSE},
      {"neither", sim::Arch::kX64, true, {"IsWow64Process2", "IsWow64Process"}, 7, FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::FreshBench bench;
    tvtest::UseProfile(c.arch, c.wow64, c.missing);
    // Counted before the call, because a module loaded to look the functions up must be released
    // again.
    const int modules = platform::LoadedModuleCount();
    DWORD index = 7;
    EXPECT_EQ(ZvProxy_GetArchIndex(&index), c.isWow64);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(platform::LoadedModuleCount(), modules);
  }
}

TEST(InstallerArch, IsWow64AnswersThroughIsWow64ProcessAlone) {
  tvtest::FreshBench bench;
  tvtest::UseProfile(sim::Arch::kX64, true, {"IsWow64Process2"});
  EXPECT_TRUE(ZvProxy_IsWow64());
  // IsWow64Process2 is still there in this profile, yet the answer is FALSE: this call does not
  // turn to it.
  tvtest::UseProfile(sim::Arch::kX64, true, {"IsWow64Process"});
  EXPECT_FALSE(ZvProxy_IsWow64());
}

TEST(InstallerArch, TheRecordCarriesTheThreeBuildsByIndex) {
  ZvProxyInstaller rec = tvtest::NewRecord();
  EXPECT_STREQ(rec.pszDriverName, L"ZelUpx");
  // Index 2 carries no image: size 0 and a null pointer go together, and a pointer without a size,
  // or the reverse, fails the loop.
  const DWORD sizes[ZVPROXY_IMAGE_COUNT] = {29208, 35864, 0, 35864};
  for (DWORD i = 0; i < ZVPROXY_IMAGE_COUNT; ++i) {
    EXPECT_EQ(rec.dwImageSizes[i], sizes[i]) << i;
    EXPECT_EQ(rec.pImages[i] != nullptr, sizes[i] != 0) << i;
  }
}

}  // namespace
