// The configuration: built-in text only, settings table, GetConfigInt and SetConfigInt.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <win/file.h>
#include <win/resources.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/FileUtil.h"
#include "config/Settings.h"

namespace {

// LoadConfig leaves its result in the global g_pConfigFile, which is why the globals are reset on
// both sides of a test. A test that wants other text calls UseText before LoadConfig, because the
// resource is read during the load.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { ResetConfigGlobals(); }
  void TearDown() override {
    ResetConfigGlobals();
    platform::resources::Reset();
  }
  static void UseText(const std::string& text) {
    platform::resources::Override(L"ICINI", 3032, std::vector<unsigned char>(text.begin(), text.end()));
  }
  CConfigIni app_;
};

// Compares the whole resource byte for byte, so an added key, a lost CR or a missing quote fails
// here before it shows up as a changed setting elsewhere.
TEST_F(Settings, BuiltInTextIsTheSectionAndItsKeyLinesWithCrLf) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(3032), L"ICINI");
  ASSERT_NE(r, nullptr);
  std::string bytes(static_cast<const char*>(LockResource(LoadResource(nullptr, r))), SizeofResource(nullptr, r));
  EXPECT_EQ(bytes, "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nAutoRun=0\r\nCompanyName=\"Customer\"\r\n");
}

TEST_F(Settings, WithTheBuiltInTextEverySettingReadsItsDefaultButCheckVidPidIni) {
  app_.LoadConfig();
  ASSERT_NE(g_pConfigFile, nullptr);
  for (const auto& s : cfg::kIntSettings) {
    // Only this key's built-in value differs from the default in the table. AutoRun is in the text
    // too, but with the value that the table already gives.
    int want = std::string(s.key) == cfg::kCheckVidPidIni.key ? 1 : s.def;
    EXPECT_EQ(g_pConfigFile->GetInt(s.def, cfg::kSection, s.key), want) << s.key;
  }
  EXPECT_EQ(GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key), 1);
  EXPECT_EQ(GetConfigInt(0, cfg::kSection, cfg::kAutoRun.key), 0);
  // The key is not in the text, so the 1 passed as default comes back. In the CheckVIDPID_INI
  // check above, the default was 0 and the 1 had to come from the text.
  EXPECT_EQ(GetConfigInt(1, cfg::kSection, cfg::kResetToCache.key), 1);
  EXPECT_EQ(g_pConfigFile->GetInt(cfg::kEraseTimeOut.def, cfg::kSection, cfg::kEraseTimeOut.key), 10000);
  EXPECT_EQ(g_pConfigFile->GetInt(cfg::kWaitTime.def, cfg::kSection, cfg::kWaitTime.key), 5000);
  EXPECT_EQ(g_pConfigFile->GetString(cfg::kSection, cfg::kOtpPassword.key, cfg::kOtpPassword.def), "");
}

TEST_F(Settings, ConfigIniBesideTheProgramIsNotReadButLosesItsReadOnlyAttribute) {
  CString dir;
  GetModuleDir(dir);
  CString path = dir + L"config.ini";
  std::string host = platform::ToHostPath(path.GetString());
  // Both values are the opposite of the built-in ones, so reading this file would flip the two
  // results checked below.
  std::ofstream(host) << "[Tarvolin Config]\r\nAutoRun=1\r\nCheckVIDPID_INI=0\r\n";
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY));
  app_.LoadConfig();
  EXPECT_EQ(GetConfigInt(0, cfg::kSection, cfg::kAutoRun.key), 0);
  EXPECT_EQ(GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key), 1);
  EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_READONLY, 0u);
  std::filesystem::remove(host);
}

// A key with nothing after the equals sign counts as present and reads as 0, not as the default 1.
// Hexadecimal is accepted, so 0x10 gives 16.
TEST_F(Settings, ValuesAreParsedAsIntegersAndAbsentKeysTakeTheDefault) {
  UseText("[Tarvolin Config]\r\nX=0x10\r\nEmpty=\r\nWait Time=250\r\n");
  app_.LoadConfig();
  EXPECT_EQ(GetConfigInt(1, cfg::kSection, "X"), 16);
  EXPECT_EQ(GetConfigInt(1, cfg::kSection, "Absent"), 1);
  EXPECT_EQ(GetConfigInt(1, cfg::kSection, "Empty"), 0);
  EXPECT_EQ(GetConfigInt(255, cfg::kSection, "Absent"), 255);
  EXPECT_EQ(g_pConfigFile->GetInt(cfg::kWaitTime.def, cfg::kSection, cfg::kWaitTime.key), 250);
}

TEST_F(Settings, SetConfigIntStoresInMemoryAndANewRunStartsAgain) {
  app_.LoadConfig();
  EXPECT_TRUE(SetConfigInt(cfg::kSection, cfg::kPortNo.key, 3));
  EXPECT_EQ(g_pConfigFile->GetInt(0, cfg::kSection, cfg::kPortNo.key), 3);
  // Neither the section nor the key exists yet, so storing has to create both. The number is kept
  // as decimal text, as the string read below shows.
  EXPECT_TRUE(SetConfigInt("New Section", "k", -2));
  EXPECT_EQ(g_pConfigFile->GetString("New Section", "k", ""), "-2");
  // Stands for the end of a run. The 3 stored above lived only in memory, so after loading again
  // the port number falls back to the 0 passed as default.
  ResetConfigGlobals();
  CConfigIni next;
  next.LoadConfig();
  EXPECT_EQ(g_pConfigFile->GetInt(0, cfg::kSection, cfg::kPortNo.key), 0);
}

// LoadConfigResource reports 0 in both cases, yet LoadConfig must still create the configuration
// object. Readers then find no sections and return the default they were given, so CheckVIDPID_INI
// reads 0 here and not the built-in 1.
TEST_F(Settings, AMissingOrEmptyResourceLeavesTheConfigurationEmpty) {
  for (bool hide : {true, false}) {
    ResetConfigGlobals();
    if (hide)
      platform::resources::Hide(L"ICINI", 3032);
    else
      UseText("");
    CConfigIni app;
    EXPECT_EQ(app.LoadConfigResource(), 0);
    app.LoadConfig();
    ASSERT_NE(g_pConfigFile, nullptr);
    EXPECT_EQ(g_pConfigFile->GetSectionCount(), 0);
    EXPECT_EQ(GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key), 0);
    EXPECT_EQ(GetConfigInt(1, cfg::kSection, cfg::kNormalReset.key), 1);
  }
}

// No load has happened, so there is no object to ask or to change. Reading still yields the
// caller's default, while storing reports false.
TEST_F(Settings, WithoutAConfigurationReadersGetTheirDefaults) {
  EXPECT_EQ(GetConfigInt(1, cfg::kSection, cfg::kResetToCache.key), 1);
  EXPECT_FALSE(SetConfigInt(cfg::kSection, cfg::kPortNo.key, 3));
}

}  // namespace
