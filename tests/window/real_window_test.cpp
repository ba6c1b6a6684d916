// The real window under a virtual X server: a dialog drawn from its
// template, operated with the pointer, its PASS field green once the
// controls say so, a box from another thread shown by the dialog's thread.
// Pictures of it go to the build folder (screenshots/).
#include <gtest/gtest.h>
#include <afx/dialog.h>
#include <afx/gdi.h>
#include <platform/msgbox.h>
#include <platform/ui.h>
#include <platform/ui_driver.h>
#include <platform/ui_window.h>
#include <win/sync.h>
#include <win/user.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/AboutDlg.h"
#include "app/InputBox.h"
#include "support/xvfb.h"
#include "window_test_util.h"

namespace {

namespace fs = std::filesystem;
using platform::ui::Driver;
using platform::ui::UiThread;
using wintest::Picture;
using wintest::ReadPng;
using wintest::Shots;
namespace window = platform::ui::window;

constexpr UINT kMainTemplate = 146;
constexpr COLORREF kGreen = RGB(0, 192, 0);

// The main dialog's template with a stand-in for its class: Start turns the
// result field into a green PASS, as the program's dialog does after a good
// download.
class CPassDlg : public CDialogEx {
 public:
  CPassDlg() : CDialogEx(kMainTemplate) {}
  bool m_bPassed = false;
  int m_nOwnAnswer = -1;

 protected:
  BOOL OnInitDialog() override {
    CDialogEx::OnInitDialog();
    SetWindowText(L"Tarvolin");
    LOGFONTW lf{};
    lf.lfHeight = -24;
    lf.lfWeight = FW_BOLD;
    m_font.CreateFontIndirect(&lf);
    GetDlgItem(1016)->SetFont(&m_font);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(1050));
    combo->AddString(L"USB\\VID_0BDA&PID_4831 / port 1");
    combo->SetCurSel(0);
    SetDlgItemText(1000, L"Z:\\firmware\\demo.qfw");
    return TRUE;
  }
  afx_msg void OnStart() {
    m_bPassed = true;
    static_cast<CProgressCtrl*>(GetDlgItem(1031))->SetPos(100);
    SetDlgItemText(1016, L"PASS");
    SetDlgItemText(1033, L"Download OK");
  }
  // A box of the dialog's own thread, from its Get Version button.
  afx_msg void OnGetVersion() { m_nOwnAnswer = MessageBoxW(m_hWnd, L"Own box", L"Tarvolin", MB_OKCANCEL); }
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    if (pWnd->GetDlgCtrlID() != 1016 || !m_bPassed) return CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    pDC->SetTextColor(RGB(255, 255, 255));
    pDC->SetBkColor(kGreen);
    return m_green;
  }
  CFont m_font;
  CBrush m_green{kGreen};
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPassDlg, CDialogEx)
  ON_BN_CLICKED(1003, &CPassDlg::OnStart)
  ON_BN_CLICKED(1004, &CPassDlg::OnGetVersion)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window::BuiltIn()) GTEST_SKIP() << "this build has no real window (FLTK was not found at configure time)";
    if (!tvtest::Xvfb::Shared().Running()) GTEST_SKIP() << "no X server: " << tvtest::Xvfb::Shared().Why();
    ASSERT_TRUE(window::Install());
  }
  void TearDown() override {
    platform::ui::SetBackend(nullptr);
    platform::msgbox::SetBackend(nullptr);
  }
};

TEST_F(RealWindow, TheMainTemplateIsDrawnWhereItsControlsAreAndTurnsGreenOnPass) {
  CPassDlg dlg;
  INT_PTR result = 0;
  UiThread ui([&] { result = dlg.DoModal(); });
  HWND h = Driver::WaitForDialog(L"Tarvolin", 10000);
  ASSERT_TRUE(h);
  Driver d(h);
  const fs::path before = Shots() / "main-template-before.png";
  const fs::path after = Shots() / "main-template-after.png";
  ASSERT_TRUE(window::Screenshot(h, before.string()));

  // A user's click on Start, through the X server.
  ASSERT_TRUE(window::Press(d.Item(1003)));
  ASSERT_TRUE(d.WaitFor([&] { return dlg.m_bPassed; }, 10000));
  ASSERT_TRUE(window::Screenshot(h, after.string()));

  const Picture a = ReadPng(before), b = ReadPng(after);
  const RECT pass = d.Rect(1016);
  ASSERT_GT(a.width, 0);
  EXPECT_EQ(a.width, b.width);
  // Inside the result field, off its text.
  const int px = pass.left + 3, py = pass.bottom - 4;
  EXPECT_NE(a.At(px, py), kGreen);
  EXPECT_EQ(b.At(px, py), kGreen);
  const RECT bar = d.Rect(1031);
  EXPECT_EQ(b.At(bar.right - 6, (bar.top + bar.bottom) / 2), RGB(6, 176, 37)) << "the progress bar is full";

  d.CloseBox();
  ASSERT_TRUE(ui.Join(10000));
  EXPECT_EQ(result, IDCANCEL);
}

TEST_F(RealWindow, ABoxAskedByAnotherThreadIsShownByTheDialogsThreadWhileTheCallerWaits) {
  CPassDlg dlg;
  UiThread ui([&] { dlg.DoModal(); });
  HWND h = Driver::WaitForDialog(L"Tarvolin", 10000);
  ASSERT_TRUE(h);
  int answer = -1;
  const std::wstring text = L"請輸入正確密碼才可進行二次烧录";
  UiThread worker([&] { answer = MessageBoxW(h, text.c_str(), L"Tarvolin", MB_YESNO); });
  Driver d(h);
  ASSERT_TRUE(d.WaitFor([&] { return !window::Boxes().empty(); }, 10000));
  const auto boxes = window::Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].thread, ui.Tid()) << "the dialog's thread draws it";
  EXPECT_EQ(answer, -1) << "the caller waits";
  ASSERT_TRUE(window::ScreenshotBox((Shots() / "box-from-worker.png").string()));
  // The dialog goes on meanwhile: its messages are dispatched inside the box.
  d.Click(1003);
  ASSERT_TRUE(d.WaitFor([&] { return dlg.m_bPassed; }, 10000));
  ASSERT_TRUE(window::PressBox(IDNO));
  ASSERT_TRUE(worker.Join(10000));
  EXPECT_EQ(answer, IDNO);
  d.CloseBox();
  ASSERT_TRUE(ui.Join(10000));
}

TEST_F(RealWindow, AnotherThreadsBoxIsShownOverTheDialogThreadsOwnBox) {
  CPassDlg dlg;
  UiThread ui([&] { dlg.DoModal(); });
  HWND h = Driver::WaitForDialog(L"Tarvolin", 10000);
  ASSERT_TRUE(h);
  Driver d(h);
  ASSERT_TRUE(window::Press(d.Item(1004)));
  ASSERT_TRUE(d.WaitFor([&] { return window::Boxes().size() == 1; }, 10000));
  int answer = -1;
  UiThread worker([&] { answer = MessageBoxW(nullptr, L"Worker box", L"Tarvolin", MB_OK); });
  ASSERT_TRUE(d.WaitFor([&] { return window::Boxes().size() == 2; }, 10000));
  for (const auto& b : window::Boxes()) EXPECT_EQ(b.thread, ui.Tid());
  ASSERT_TRUE(window::PressBox(IDOK));
  ASSERT_TRUE(worker.Join(10000));
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(dlg.m_nOwnAnswer, -1) << "the dialog's own box is still up";
  ASSERT_TRUE(window::PressBox(IDCANCEL));
  ASSERT_TRUE(d.WaitFor([&] { return dlg.m_nOwnAnswer == IDCANCEL; }, 10000));
  d.CloseBox();
  ASSERT_TRUE(ui.Join(10000));
}

// The small dialogs: the password box's text typed and taken by a pointer
// click on OK (the edit masked on the screen), the about box closed with its
// close box; pictures of both.
TEST_F(RealWindow, ThePasswordBoxAndTheAboutBoxAreShownAndOperated) {
  CInputBox box;
  INT_PTR result = 0;
  CString typed;
  {
    UiThread ui([&] {
      result = box.DoModal();
      typed = box.m_strPassword;
    });
    HWND h = Driver::WaitForDialog(L"", 10000);
    ASSERT_TRUE(h);
    Driver d(h);
    d.SetEditText(1137, L"Ab1");
    ASSERT_TRUE(window::Screenshot(h, (Shots() / "password-box.png").string()));
    ASSERT_TRUE(window::Press(d.Item(IDOK)));
    ASSERT_TRUE(ui.Join(10000));
  }
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(typed, L"Ab1");

  CAboutDlg about;
  UiThread ui([&] { result = about.DoModal(); });
  HWND h = Driver::WaitForDialog(L"About Tarvolin", 10000);
  ASSERT_TRUE(h);
  ASSERT_TRUE(window::Screenshot(h, (Shots() / "about-box.png").string()));
  Driver(h).CloseBox();
  ASSERT_TRUE(ui.Join(10000));
  EXPECT_EQ(result, IDCANCEL);
}

}  // namespace
