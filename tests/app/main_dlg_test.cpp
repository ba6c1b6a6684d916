// The main dialog driven as an operator would: Start on a device that takes
// the image and on one whose flash does not, read back from the controls,
// the result files and the device's memory; the program's dialog branch.
#include "main_dlg_bench.h"

#include "app/TarvolinApp.h"

#include <sim/machine.h>
#include <win/sysinfo.h>

namespace {

using namespace dlgtest;
using platform::ui::Driver;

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
  // The search after the FAIL posts its device information, which keeps the error text.
  EXPECT_TRUE(driver_->WaitFor([&] { return driver_->Text(kStatus) == L"Compare Data Fail!"; }, kLimitMs))
      << "status: " << std::string(driver_->Text(kStatus).begin(), driver_->Text(kStatus).end());
  EXPECT_EQ("fail", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  const std::string burn = apptest::ReadBytes(dir_.Path() / "burn_result.txt");
  EXPECT_NE(std::string::npos, burn.find("Fail,    41709:\r\r\n")) << burn;
  Close();
}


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
  // A German machine: the dialog's thread still runs in US English.
  sim::MachineProfile profile = sim::LoadMachineProfile();
  profile.language = 0x0407;
  sim::SaveMachineProfile(profile);
  int code = -1;
  LANGID language = 0;
  {
    platform::ui::UiThread ui([&] {
      CTarvolinApp app;
      code = AfxWinMain(L"T.exe");
      language = GetThreadUILanguage();
    });
    const HWND h = Driver::WaitForDialog(L"", kLimitMs);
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
  EXPECT_EQ(0x0409, language);
  EXPECT_EQ(nullptr, g_pMainDlg);
  EXPECT_EQ(nullptr, g_pWorkerThread);
  EXPECT_EQ(nullptr, g_pDevFlow);
  EXPECT_EQ(std::string::npos, quiet.Text().find("not available"));
  g_nCustomizeUI = 0;
  g_nLastStatus = 0;
}

}  // namespace
