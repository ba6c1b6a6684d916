// Start-up and end of the application object: which front end a command
// line selects, the front-end mode, the exit code, and nothing of the device
// library left behind.
#include <gtest/gtest.h>

#include <platform/resources.h>
#include <win/console.h>
#include <win/services.h>

#include "app/TarvolinApp.h"
#include "config/Settings.h"
#include "flows/DevFlow.h"
#include "flows/FlowFactory.h"
#include "flows/FrontEnd.h"
#include "flows/SpiFlash.h"
#include "support/fixtures.h"

#include <sim/chip_model.h>

namespace {

// One command-line tail, without the program name, and whether it selects the console front end.
struct TailRow {
  const wchar_t* tail;
  bool console;
};

class FrontEndChoice : public ::testing::TestWithParam<TailRow> {};

TEST_P(FrontEndChoice, ByTheTailAsItStands) {
  EXPECT_EQ(CTarvolinApp::IsConsoleCommandLine(GetParam().tail), GetParam().console) << GetParam().tail;
}

// Only an empty tail or exactly /forcerestart, in any letter case, selects the window. One
// trailing space or a further word is enough to select the console.
INSTANTIATE_TEST_SUITE_P(Tails, FrontEndChoice,
                         ::testing::Values(TailRow{L"", false}, TailRow{L"/forcerestart", false},
                                           TailRow{L"/FORCERESTART", false}, TailRow{L"/ForceRestart", false},
                                           TailRow{L"/forcerestart ", true}, TailRow{L"/forcerestart x", true},
                                           TailRow{L"-f -write a.qfw", true}, TailRow{L"x", true}));

// Also returns false when the service manager cannot be opened. After the close only the pointer's
// value is compared; the handle is not used again.
bool DriverServiceExists() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return false;
  SC_HANDLE svc = OpenServiceW(scm, L"ZelUpx", SERVICE_ALL_ACCESS);
  if (svc) CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return svc != nullptr;
}

class AppRun : public ::testing::Test {
 protected:
  void SetUp() override { sim::InstallChipModel(); }
  // The resource override and these globals outlive a test, so they are put back for the next one.
  void TearDown() override {
    platform::resources::Reset();
    g_nCustomizeUI = 0;
    g_bCmdLineMode = 0;
  }
  int Run(const wchar_t* line) {
    // AfxWinMain is not handed this object, so it has to be constructed before the call and stay
    // alive through it.
    CTarvolinApp app;
    win::console::Capture out;
    const int code = AfxWinMain(line);
    out_ = out.Text();
    return code;
  }
  tvtest::FreshBench bench_;
  std::string out_;
};

TEST_F(AppRun, WithoutArgumentsTheMissingWindowIsReportedAndEverythingIsTornDown) {
  const std::string text = "[Tarvolin Config]\r\nCustomize UI=3\r\n";
  platform::resources::Override(L"ICINI", 3032, {text.begin(), text.end()});
  // The runs follow each other without a TearDown in between, so whatever one leaves behind would
  // meet the next.
  for (const wchar_t* line : {L"T.exe", L"T.exe /forcerestart", L"\"C:\\a b\\T.exe\"   /FORCEREStart"}) {
    EXPECT_EQ(Run(line), 1) << line;
    EXPECT_NE(out_.find("the operator window is not available"), std::string::npos) << out_;
    // The replaced configuration says 3, so the 6 shows that the start-up sets its own value over
    // it.
    EXPECT_EQ(g_nCustomizeUI, 6);
    EXPECT_EQ(g_bCmdLineMode, 0);
    EXPECT_EQ(g_pMainDlg, nullptr);
    EXPECT_EQ(g_pDevFlow, nullptr);
    EXPECT_EQ(g_pConfigFile, nullptr);
    EXPECT_FALSE(DriverServiceExists());
  }
}

TEST_F(AppRun, AnInvalidCommandLineRunsTheConsoleModeAndExitsOne) {
  EXPECT_EQ(Run(L"T.exe -f"), 1);
  EXPECT_EQ(out_, "----------------: Fail --- Invalid parameter!\r\r\n");
  // The run used command-line mode, and the flag must be back at 0 once it has ended.
  EXPECT_EQ(g_bCmdLineMode, 0);
  EXPECT_FALSE(DriverServiceExists());
}

}  // namespace
