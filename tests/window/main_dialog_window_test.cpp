// The program's own window under a virtual X server: the operator dialog on
// a fresh bench, Start clicked with the pointer, the device programmed and
// the result field a green PASS; pictures before and after in the build
// folder (screenshots/).
#include <gtest/gtest.h>
#include <afx/winapp.h>
#include <platform/clock.h>
#include <platform/msgbox.h>
#include <platform/ui.h>
#include <platform/ui_driver.h>
#include <platform/ui_window.h>
#include <sim/chip_model.h>
#include <win/console.h>
#include <win/user.h>

#include "app/GlobalObjects.h"
#include "app/TarvolinApp.h"
#include "flows/DevFlow.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"
#include "support/fixtures.h"
#include "support/xvfb.h"
#include "window_test_util.h"

namespace {

using platform::ui::Driver;
namespace window = platform::ui::window;

constexpr int kStart = 1003, kResult = 1016;
constexpr DWORD kLimitMs = 600000;  // platform time, at the fast clock

TEST(RealWindowProgram, StartClickedOnTheOperatorWindowProgramsTheDeviceAndShowsPassInGreen) {
  if (!window::BuiltIn()) GTEST_SKIP() << "this build has no real window (FLTK was not found at configure time)";
  if (!tvtest::Xvfb::Shared().Running()) GTEST_SKIP() << "no X server: " << tvtest::Xvfb::Shared().Why();
  ASSERT_TRUE(window::Install());
  sim::InstallChipModel();
  tvtest::FreshBench bench;
  platform::ScopedClockScale fast{100};
  win::console::Capture quiet;
  int code = -1;
  {
    platform::ui::UiThread ui([&] {
      CTarvolinApp app;
      code = AfxWinMain(L"T.exe");
    });
    const HWND h = Driver::WaitForDialog(L"", 20000);
    ASSERT_NE(h, nullptr);
    Driver d(h);
    // A failed step still closes the dialog, so the test ends.
    [&] {
      ASSERT_TRUE(d.WaitFor([&] { return d.Enabled(kStart); }, kLimitMs));
      const auto before = wintest::Shots() / "main-dialog-before.png";
      const auto after = wintest::Shots() / "main-dialog-after.png";
      ASSERT_TRUE(window::Screenshot(h, before.string()));
      ASSERT_TRUE(window::Press(d.Item(kStart)));
      ASSERT_TRUE(d.WaitFor([&] { return d.Text(kResult) == L"PASS"; }, kLimitMs))
          << "result: " << win::WideToAnsi(d.Text(kResult));
      ASSERT_TRUE(window::Screenshot(h, after.string()));
      const RECT pass = d.Rect(kResult);
      const wintest::Picture a = wintest::ReadPng(before), b = wintest::ReadPng(after);
      ASSERT_GT(b.width, 0);
      // Green behind the text, as the system draws the colour the dialog gives.
      EXPECT_EQ(a.Count(pass, RGB(0, 255, 0)), 0);
      EXPECT_GT(b.Count(pass, RGB(0, 255, 0)), (pass.right - pass.left) * 4);
    }();
    d.CloseBox();
    ASSERT_TRUE(ui.Join(kLimitMs));
  }
  platform::ui::SetBackend(nullptr);
  platform::msgbox::SetBackend(nullptr);
  EXPECT_EQ(1, code) << "the last status is the search's";
  EXPECT_EQ(nullptr, g_pMainDlg);
  g_nCustomizeUI = 0;
  g_nLastStatus = 0;
}

}  // namespace
