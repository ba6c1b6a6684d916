// Which driver file gets installed: file versions in order of significance,
// and only bytes we carry (or the admin-only installed file).
#include <gtest/gtest.h>
#include <tv/driver_resources.h>

#include "device/proxy_installer.h"
#include "installer_support.h"
#include "support/fixtures.h"

namespace {

TEST(InstallerVersion, GetFileVersionReadsTheFixedVersionOfTheEmbeddedBuild) {
  tvtest::FreshBench bench;
  tvtest::WriteNativeFile(L"C:\\drv\\a.sys", tvtest::EmbeddedImage(ZVPROXY_ARCH_X64));
  ZvProxyFileVersion v{};
  ASSERT_EQ(ZvProxy_GetFileVersion(L"C:\\drv\\a.sys", &v), 1);
  EXPECT_EQ(v.wMajor, tv::kEmbeddedDriverVersion[0]);
  EXPECT_EQ(v.wMinor, tv::kEmbeddedDriverVersion[1]);
  EXPECT_EQ(v.wBuild, tv::kEmbeddedDriverVersion[2]);
  EXPECT_EQ(v.wRevision, tv::kEmbeddedDriverVersion[3]);
  // A missing file is reported by the return value 0, with the same output structure passed in.
  EXPECT_EQ(ZvProxy_GetFileVersion(L"C:\\drv\\missing.sys", &v), 0);
}

struct OrderCase {
  const char* candidate;
  const char* existing;  // null: a file without a version block
  int newer;
};

TEST(InstallerVersion, CompareFileVersionOrdersBySignificance) {
  const OrderCase cases[] = {
      {"2.0.0.0", "1.5.0.0", 1}, {"1.5.0.0", "2.0.0.0", 0}, {"2.1.0.7", "3.0.0.0", 0}, {"3.0.0.0", "2.1.0.7", 1},
      {"2.1.0.7", "2.1.0.7", 0}, {"2.1.0.8", "2.1.0.7", 1}, {"2.1.0.7", nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + (c.existing ? c.existing : "none"));
    // Built inside the loop, so its destructor has run before the next case begins.
    tvtest::FreshBench bench;
    tvtest::WriteNativeFile(L"C:\\drv\\cand.sys", tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, c.candidate));
    // 256 equal bytes hold no version text, which makes the candidate count as newer.
    tvtest::WriteNativeFile(L"C:\\drv\\exist.sys", c.existing ? tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, c.existing)
                                                                : std::vector<BYTE>(256, 0x5A));
    EXPECT_EQ(ZvProxy_CompareFileVersion(L"C:\\drv\\cand.sys", L"C:\\drv\\exist.sys"), c.newer);
  }
}

// Checks both sides of the limit in the third field: 14393 is above, while 14392 itself is not.
TEST(InstallerVersion, BuildAbove14392) {
  tvtest::FreshBench bench;
  tvtest::WriteNativeFile(L"C:\\drv\\a.sys", tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "1.0.14393.0"));
  tvtest::WriteNativeFile(L"C:\\drv\\b.sys", tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "1.0.14392.0"));
  EXPECT_EQ(ZvProxy_IsBuildAbove14392(L"C:\\drv\\a.sys"), 1);
  EXPECT_EQ(ZvProxy_IsBuildAbove14392(L"C:\\drv\\b.sys"), 0);
}

struct InstalledCase {
  const char* what;
  std::vector<BYTE> installed;
  bool kept;
};

TEST(InstallerVersion, ANewerInstalledDriverIsKeptAnOlderOrUnreadableOneReplaced) {
  const InstalledCase cases[] = {
      {"installed 3.0.0.0 is newer", tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "3.0.0.0"), true},
      {"installed 2.1.0.7 is the same", tvtest::EmbeddedImage(ZVPROXY_ARCH_X64), true},
      {"installed 1.5.0.0 is older", tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "1.5.0.0"), false},
      {"installed 2.0.9.9 is older", tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "2.0.9.9"), false},
      {"installed version unreadable", std::vector<BYTE>(512, 0x11), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tvtest::FreshBench bench;
    tvtest::WriteNativeFile(tvtest::kInstalledDriver, c.installed);
    ASSERT_EQ(ZvProxy_Open(), 1);
    EXPECT_EQ(tvtest::ReadNativeFile(tvtest::kInstalledDriver),
              c.kept ? c.installed : tvtest::EmbeddedImage(ZVPROXY_ARCH_X64));
    ZvProxy_Close();
  }
}

TEST(InstallerVersion, APlantedTemporaryFileIsNeverInstalled) {
  tvtest::FreshBench bench;
  // Claims a higher version and carries other bytes.
  auto planted = tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "9.0.0.0");
  // Flipping every bit of the last byte makes the file differ from the embedded build beyond its
  // version text.
  planted[planted.size() - 1] ^= 0xFF;
  tvtest::WriteNativeFile(tvtest::kTempN, planted);
  ASSERT_EQ(ZvProxy_Open(), 1);
  EXPECT_EQ(tvtest::ReadNativeFile(tvtest::kInstalledDriver), tvtest::EmbeddedImage(ZVPROXY_ARCH_X64));
  // The temporary file itself must hold the embedded bytes afterwards, so the open has to write it
  // anew and not reuse what it finds there.
  EXPECT_EQ(tvtest::ReadNativeFile(tvtest::kTempN), tvtest::EmbeddedImage(ZVPROXY_ARCH_X64));
  ZvProxy_Close();
}

TEST(InstallerVersion, ADriverSourceSetThroughTheLibraryIsInstalledAsItStands) {
  tvtest::FreshBench bench;
  const auto source = tvtest::ImageWithVersion(ZVPROXY_ARCH_X64, "1.0.0.0");
  tvtest::WriteNativeFile(L"C:\\vendor\\ZelUpx.sys", source);
  ZvProxy_SetDriverSource(L"C:\\vendor\\ZelUpx.sys");
  ASSERT_EQ(ZvProxy_Open(), 1);
  ZvProxy_SetDriverSource(nullptr);
  EXPECT_EQ(tvtest::ReadNativeFile(tvtest::kInstalledDriver), source);
  // With a source set, the embedded image must not be unpacked to the temporary path.
  EXPECT_FALSE(tvtest::NativeFileExists(tvtest::kTempN));
  ZvProxy_Close();
}

}  // namespace
