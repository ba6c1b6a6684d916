// The main dialog headless on a fresh bench, driven as an operator would:
// Start on a device that takes the image and on one whose flash does not,
// read back from the controls, the result files and the device's memory;
// the close request ends the worker and then the dialog.
#include <gtest/gtest.h>

#include <platform/clock.h>
#include <platform/msgbox.h>
#include <platform/resources.h>
#include <platform/ui.h>
#include <platform/ui_driver.h>
#include <win/console.h>
#include <win/gdi.h>
#include <win/resources.h>
#include <win/user.h>

#include <regex>
#include <string>

#include "app/GlobalObjects.h"
#include "app/TarvolinApp.h"
#include "app/MainDlg.h"
#include "app_test_util.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"
#include "support/fixtures.h"

#include <sim/chip_model.h>
#include <sim/chip_spi.h>
#include <sim/usb_topology.h>

namespace {

using platform::ui::Driver;

constexpr int kStart = 1003, kResult = 1016, kStatus = 1033, kProgress = 1031;
constexpr DWORD kLimitMs = 60000;  // platform time
const std::regex kTimeColumns(R"(\d{4}-\d{2}-\d{2},       \d{2}:\d{2}:\d{2},         )");



class MainDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::InstallChipModel();
    sim::InstallSpiFlash();
    const std::string text = "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\n";
    platform::resources::Override(L"ICINI", 3032, {text.begin(), text.end()});
    CConfigIni config;
    config.LoadConfig();
    InitTraceLog();
    g_nMemoryType = 0;
    CreateGlobalObjects();
    g_nCustomizeUI = 6;
    ASSERT_TRUE(ZvCam_Init(0, 0));
    sim::Topology::Update([&](sim::Topology& t) { name_ = t.devices.front().name; });
    script_.Drive(CDornell_Ombrix_ZvproxyDlg::IDD);
  }
  void TearDown() override {
    DeleteGlobalObjects();
    ZvCam_Uninit();
    CloseTraceLog();
    ResetConfigGlobals();
    sim::SpiFlash::Clear();
    g_nMemoryType = 0;
    g_nCustomizeUI = 0;
    g_nLastStatus = 0;
    platform::resources::Reset();
  }

  // Opens the dialog on a UI thread of its own, the way the program does.
  void Open() {
    ui_ = std::make_unique<platform::ui::UiThread>([this] {
      CDornell_Ombrix_ZvproxyDlg dlg;
      dlg.m_strResultFolder = apptest::WinPath(dir_.Path()).c_str();
      g_pMainDlg = &dlg;
      result_ = dlg.DoModal();
      g_pMainDlg = nullptr;
    });
    const HWND h = Driver::WaitForDialog(L"", 10000);
    ASSERT_NE(h, nullptr);
    driver_ = std::make_unique<Driver>(h);
    ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Enabled(kStart); }, kLimitMs)) << "the device was found";
    workerTid_ = g_pWorkerThread->m_nThreadID;
  }
  // Start, then the verdict and the search after it.
  void StartAndWait() {
    driver_->Click(kStart);
    ASSERT_TRUE(driver_->WaitFor([&] { return !driver_->Enabled(kStart); }, kLimitMs));
    ASSERT_TRUE(driver_->WaitFor(
        [&] { return driver_->Text(kResult) != L"N/A" && driver_->Enabled(kStart) && g_pWorkerThread &&
                     static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0; },
        kLimitMs));
  }
  // Escape: the worker ends, then the dialog.
  void Close() {
    driver_->Key(VK_ESCAPE);
    ASSERT_TRUE(ui_->Join(kLimitMs));
    for (int i = 0; i < 20000 && PostThreadMessageW(workerTid_, WM_NULL, 0, 0); ++i) Sleep(1);
    EXPECT_EQ(IDCANCEL, result_);
    EXPECT_EQ(nullptr, g_pWorkerThread);
  }
  // The text background the dialog set for the control's painting.
  COLORREF TextBack(int id) {
    driver_->Paint(id);
    COLORREF c = CLR_INVALID;
    for (const auto& call : platform::gdi::LastPainting(driver_->Item(id)))
      if (call.op == "bkcolor") c = call.color;
    return c;
  }
  std::string Flash(size_t n) {
    auto v = sim::FindChipModel(name_)->Memory(sim::MemoryKind::kSpi).Read(0, static_cast<DWORD>(n));
    return {v.begin(), v.end()};
  }

  tvtest::FreshBench bench_;
  tvtest::TempDir dir_;
  apptest::CurrentFolder cwd_{dir_.Path()};
  platform::ScopedClockScale fast_{100};
  win::console::Capture quiet_;
  platform::msgbox::Script script_;
  std::unique_ptr<platform::ui::UiThread> ui_;
  std::unique_ptr<Driver> driver_;
  INT_PTR result_ = 0;
  DWORD workerTid_ = 0;
  std::string name_;
};

TEST_F(MainDialog, StartProgramsTheDeviceShowsPassInGreenAndRecordsIt) {
  Open();
  EXPECT_EQ(L"N/A", driver_->Text(kResult));
  // The code area blanked after the identification: the image must arrive.
  sim::FindChipModel(name_)->Memory(sim::MemoryKind::kSpi).Write(0, std::vector<BYTE>(0xF000, 0xFF),
                                                                  sim::ChipMemory::Program::kOverwrite);
  StartAndWait();
  EXPECT_EQ(L"PASS", driver_->Text(kResult));
  EXPECT_EQ(RGB(0, 255, 0), TextBack(kResult));
  EXPECT_EQ(0, driver_->ProgressPos(kProgress));
  const std::string image = apptest::BuiltinImage();
  ASSERT_EQ(65536u, image.size());
  // The configuration area at 0xF000 keeps the device's own record.
  const size_t kConfigArea = 0xF000;
  const std::string written = Flash(kConfigArea);
  size_t diff = 0;
  while (diff < kConfigArea && image[diff] == written[diff]) ++diff;
  EXPECT_EQ(kConfigArea, diff) << "the built-in image, read back from the device";
  EXPECT_EQ("pass", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  const std::string burn = apptest::ReadBytes(dir_.Path() / "burn_result.txt");
  EXPECT_NE(std::string::npos, burn.find("Pass,    0:\r\r\n")) << burn;
  EXPECT_TRUE(std::regex_search(burn, kTimeColumns));
  Close();
  EXPECT_TRUE(script_.Unexpected().empty());
}

TEST_F(MainDialog, AFlashThatDoesNotTakeTheDataShowsFailInRedAndItsStatus) {
  sim::SpiFlash::Configure(name_, [](sim::SpiFlashSettings& s) { s.unprogrammable[0x100] = 0xFF; });
  Open();
  StartAndWait();
  EXPECT_EQ(L"FAIL", driver_->Text(kResult));
  EXPECT_EQ(RGB(255, 0, 0), TextBack(kResult));
  EXPECT_EQ(L"Compare Data Fail!", driver_->Text(kStatus)) << "the search's device information keeps it";
  EXPECT_EQ("fail", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  const std::string burn = apptest::ReadBytes(dir_.Path() / "burn_result.txt");
  EXPECT_NE(std::string::npos, burn.find("Fail,    41709:\r\r\n")) << burn;
  Close();
}

}  // namespace

// The program without arguments, with a window back end to show the dialog:
// the dialog runs until it is closed, the worker is joined, and the exit code
// follows the last status (the device found: 1).
TEST(DialogRun, WithABackEndTheProgramRunsTheDialogUntilItIsClosed) {
  sim::InstallChipModel();
  tvtest::FreshBench bench;
  platform::ScopedClockScale fast{100};
  win::console::Capture quiet;
  const std::string text = "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\n";
  platform::resources::Override(L"ICINI", 3032, {text.begin(), text.end()});
  platform::ui::Backend headless;
  platform::ui::Backend* previous = platform::ui::SetBackend(&headless);
  platform::msgbox::Script script;
  script.Drive(CDornell_Ombrix_ZvproxyDlg::IDD);
  int code = -1;
  {
    platform::ui::UiThread ui([&] {
      CTarvolinApp app;
      code = AfxWinMain(L"T.exe");
    });
    const HWND h = Driver::WaitForDialog(L"", 20000);
    ASSERT_NE(h, nullptr);
    Driver d(h);
    EXPECT_NE(std::wstring::npos, d.Title().find(L"USB Audio FW Update Tool "));
    ASSERT_TRUE(d.WaitFor([&] { return d.Enabled(kStart); }, kLimitMs));
    d.CloseBox();
    ASSERT_TRUE(ui.Join(kLimitMs));
  }
  platform::ui::SetBackend(previous);
  platform::resources::Reset();
  EXPECT_EQ(1, code);
  EXPECT_EQ(nullptr, g_pMainDlg);
  EXPECT_EQ(nullptr, g_pWorkerThread);
  EXPECT_EQ(nullptr, g_pDevFlow);
  EXPECT_EQ(std::string::npos, quiet.Text().find("not available"));
  g_nCustomizeUI = 0;
  g_nLastStatus = 0;
}
