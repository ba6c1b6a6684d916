// The password box, the about box and the sample-rate dialog, driven
// headless through their templates.
#include <gtest/gtest.h>
#include <platform/dialog_template.h>
#include <platform/msgbox.h>
#include <platform/ui_driver.h>

#include <cstring>
#include <vector>

#include "app/AboutDlg.h"
#include "app/InputBox.h"
#include "app/SampleRateDlg.h"
#include "config/FileUtil.h"

namespace {

using platform::msgbox::DialogRule;
using platform::ui::Driver;

TEST(Templates, EveryDialogTemplateOfTheProgramParsesWithItsSizeAndControls) {
  struct Row {
    int id;
    LONG cx, cy;
    size_t controls;
    const wchar_t* caption;
  } rows[] = {{146, 336, 134, 19, L""},
              {3031, 287, 29, 3, L"请輸入密碼才能進行二次燒錄"},
              {100, 300, 150, 4, L"About Tarvolin"},
              {3028, 253, 91, 11, L"SampleRate"}};
  for (const Row& r : rows) {
    auto t = platform::dialogs::Load(r.id);
    ASSERT_TRUE(t) << r.id;
    EXPECT_EQ(t->dlu.right - t->dlu.left, r.cx) << r.id;
    EXPECT_EQ(t->dlu.bottom - t->dlu.top, r.cy) << r.id;
    EXPECT_EQ(t->items.size(), r.controls) << r.id;
    EXPECT_EQ(t->caption, r.caption) << r.id;
    EXPECT_EQ(t->font, L"MS Shell Dlg");
  }
  EXPECT_NE(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);
}

struct PasswordRow {
  const wchar_t* typed;  // null: nothing typed
  int press;
  INT_PTR result;
  const wchar_t* password;
};

class PasswordBox : public ::testing::TestWithParam<PasswordRow> {};

TEST_P(PasswordBox, GivesTheTypedTextOnOkOnlyAndShowsItMasked) {
  const PasswordRow& row = GetParam();
  platform::msgbox::Script script;
  std::vector<std::wstring> shown;
  DialogRule rule{CInputBox::IDD, {}, row.press};
  rule.onShow = [&](HWND h) {
    Driver d(h);
    if (row.typed) d.SetEditText(1137, row.typed);
    shown.push_back(d.Text(1137));
    shown.push_back(d.Title());
  };
  script.AddDialog(rule);
  CInputBox box;
  EXPECT_EQ(box.DoModal(), row.result);
  EXPECT_EQ(box.m_strPassword, row.password);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], row.typed ? std::wstring(std::wcslen(row.typed), L'*') : L"");
  EXPECT_EQ(shown[1], L"请輸入密碼才能進行二次燒錄");
  EXPECT_TRUE(script.Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Presses, PasswordBox,
                         ::testing::Values(PasswordRow{L"Ab1", IDOK, IDOK, L"Ab1"},
                                           PasswordRow{L"Ab1", IDCANCEL, IDCANCEL, L""},
                                           PasswordRow{L"Ab1", DialogRule::kCloseBox, IDCANCEL, L""},
                                           PasswordRow{L"Ab1", DialogRule::kEnter, IDOK, L"Ab1"},
                                           PasswordRow{nullptr, IDOK, IDOK, L""}));

TEST(UiDriver, APasswordBoxOnItsOwnUiThreadIsDrivenFromTheTest) {
  platform::msgbox::Script script;
  script.Drive(CInputBox::IDD);
  INT_PTR result = 0;
  CString typed;
  platform::ui::UiThread ui([&] {
    CInputBox box;
    result = box.DoModal();
    typed = box.m_strPassword;
  });
  HWND h = Driver::WaitForDialog(L"请輸入密碼才能進行二次燒錄", 10000);
  ASSERT_NE(h, nullptr);
  Driver d(h);
  d.SetEditText(1137, L"Ab1");
  EXPECT_TRUE(d.WaitFor([&] { return GetWindowTextLengthW(d.Item(1137)) == 3; }, 10000));
  EXPECT_EQ(d.Text(1137), L"***");
  d.Key(VK_RETURN);
  ASSERT_TRUE(ui.Join(10000));
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(typed, L"Ab1");
  EXPECT_TRUE(script.UnexpectedDialogs().empty());
}

TEST(PasswordBoxCompare, ExactAndCaseSensitive) {
  EXPECT_TRUE(CInputBox::SamePassword(L"Ab1", L"Ab1"));
  EXPECT_FALSE(CInputBox::SamePassword(L"ab1", L"Ab1"));
  EXPECT_FALSE(CInputBox::SamePassword(L"Ab", L"Ab1"));
  EXPECT_FALSE(CInputBox::SamePassword(L"Ab1\0", L""));
  EXPECT_TRUE(CInputBox::SamePassword(L"", L""));
  CInputBox box;
  box.m_strPassword = L"Ab1";
  box.WipePassword();
  EXPECT_TRUE(box.m_strPassword.IsEmpty());
}

TEST(AboutBox, ShowsTheVersionAndTheFourParagraphs) {
  char saved[sizeof g_szFileVersion];
  std::memcpy(saved, g_szFileVersion, sizeof saved);
  std::strcpy(g_szFileVersion, "1.2.4");
  platform::msgbox::Script script;
  std::wstring version, notice, title;
  bool readOnly = false;
  DialogRule rule{CAboutDlg::IDD, {}, IDOK};
  rule.onShow = [&](HWND h) {
    Driver d(h);
    version = d.Text(1000);
    notice = d.Text(1001);
    title = d.Title();
    readOnly = (d.Style(1001) & ES_READONLY) != 0;
  };
  script.AddDialog(rule);
  CAboutDlg dlg;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(version, L"Tarvolin Version 1.2.4");
  EXPECT_EQ(title, L"About Tarvolin");
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(notice,
            L"Copyright (C) Tarvolin\r\nAll rights reserved.\r\n"
            L"This program is provided as is, without warranty of any kind, express or implied.\r\n"
            L"Its use is subject to the terms of the licence under which it was supplied.");
  std::memcpy(g_szFileVersion, saved, sizeof saved);
}

constexpr int kFirstBox = 1180;

// The boxes' checks, bit 9 (1180) down to bit 0 (1189), as a mask.
WORD CheckedMask(const Driver& d) {
  WORD mask = 0;
  for (int i = 0; i < 10; ++i)
    if (d.Check(kFirstBox + i) == BST_CHECKED) mask = static_cast<WORD>(mask | (1u << (9 - i)));
  return mask;
}

TEST(SampleRate, OpensWithTheBoxesOfTheMaskChecked) {
  for (WORD mask : {WORD{0}, WORD{0x281}, WORD{0x3FF}}) {
    platform::msgbox::Script script;
    WORD checked = 0xFFFF;
    DialogRule rule{CSampleRateDlg::IDD, {}, IDCANCEL};
    rule.onShow = [&](HWND h) { checked = CheckedMask(Driver(h)); };
    script.AddDialog(rule);
    CSampleRateDlg dlg;
    dlg.m_wRateMask = mask;
    dlg.DoModal();
    EXPECT_EQ(checked, mask) << std::hex << mask;
  }
}

// Notes the boxes' checks when it is cancelled, after the clicks before it.
class CWatchedRateDlg : public CSampleRateDlg {
 public:
  void OnCancel() override {
    m_wChecked = CheckedMask(Driver(m_hWnd));
    CSampleRateDlg::OnCancel();
  }
  WORD m_wChecked = 0xFFFF;
};

TEST(SampleRate, AClickTogglesOnlyItsBitAndTwoClicksLeaveTheMaskAsItWas) {
  for (int i = 0; i < 10; ++i) {
    for (int clicks : {1, 2}) {
      platform::msgbox::Script script;
      DialogRule rule{CSampleRateDlg::IDD, {}, IDCANCEL};
      rule.onShow = [&](HWND h) {
        for (int c = 0; c < clicks; ++c) Driver(h).Click(kFirstBox + i);
      };
      script.AddDialog(rule);
      CWatchedRateDlg dlg;
      dlg.m_wRateMask = 0x281;
      EXPECT_EQ(dlg.DoModal(), IDCANCEL);
      const WORD expected = clicks == 1 ? static_cast<WORD>(0x281 ^ (1u << (9 - i))) : WORD{0x281};
      EXPECT_EQ(dlg.m_wRateMask, expected) << "box " << kFirstBox + i << ", clicks " << clicks;
      EXPECT_EQ(dlg.m_wChecked, expected) << "the boxes show the mask";
    }
  }
}

}  // namespace
