// Dialogs from templates: CDialog's modal life, the dialog manager's keys,
// data exchange, and the message-box script's rules for a modal dialog.
#include <gtest/gtest.h>
#include <afx/dialog.h>
#include <platform/dialog_template.h>
#include <platform/msgbox.h>
#include <platform/resources.h>
#include <platform/ui_driver.h>
#include <win/resources.h>

#include <string>
#include <vector>

namespace {

// Each test installs a text template as a dialog resource and runs a real CDialogEx on it, while a
// script takes the user's part. Run adds a rule to the script and calls DoModal; once the dialog
// shows, the script fills in texts, calls the test's hook with a driver for the live window and
// presses a button. The dialog class appends each stage it passes to g_log, so a test can check
// the order of events as well as the result. The last test needs no window and checks the template
// parser alone.
constexpr WORD kTemplate = 0x7001;

// The ids tie the parts together: 10 and 11 are the edits that DoDataExchange handles, 1 and 2 are
// IDOK and IDCANCEL, and 12 is the hidden button in the message map.
const char kText[] =
    "DIALOGEX 0, 0, 200, 60\n"
    "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION\n"
    "CAPTION \"Test\"\n"
    "FONT 8, \"MS Shell Dlg\"\n"
    "CONTROL \"\", 10, \"EDIT\", WS_BORDER, 4, 4, 80, 12\n"
    "CONTROL \"\", 11, \"EDIT\", ES_PASSWORD, 4, 20, 80, 12\n"
    "CONTROL \"OK\", 1, \"BUTTON\", BS_DEFPUSHBUTTON, 100, 4, 40, 14\n"
    "CONTROL \"Cancel\", 2, \"BUTTON\", BS_PUSHBUTTON, 150, 4, 40, 14\n"
    "CONTROL \"Hidden\", 12, \"BUTTON\", NOT WS_VISIBLE, 100, 24, 40, 14\n";

// Shared by all dialogs of a test and emptied in SetUp; a test that runs several dialogs clears it
// itself.
std::vector<std::string> g_log;

class CTestDlg : public CDialogEx {
 public:
  CTestDlg(CWnd* parent = nullptr) : CDialogEx(kTemplate, parent) {}
  BOOL OnInitDialog() override {
    // Logged before the base call, because the base loads the data and so adds "load" after it.
    // The visibility shows that this runs before the window is shown.
    g_log.push_back("init visible=" + std::to_string(IsWindowVisible()));
    return CDialogEx::OnInitDialog();
  }
  // The edit's first content, and the value that remains whenever no exchange stores another.
  int m_nValue = 5;
  CString m_strName = L"ab";
  CString m_strSecret;

 protected:
  // One routine serves both directions: m_bSaveAndValidate is true from controls to members and
  // false from members to controls.
  void DoDataExchange(CDataExchange* pDX) override {
    g_log.push_back(pDX->m_bSaveAndValidate ? "save" : "load");
    DDX_Text(pDX, 10, m_nValue);
    DDX_Text(pDX, 11, m_strSecret);
  }
  afx_msg void OnDestroy() {
    g_log.push_back("destroy");
    CDialogEx::OnDestroy();
  }
  // Button 12 is invisible, so this entry in the log means that a click got through to it.
  afx_msg void OnHidden() { g_log.push_back("hidden clicked"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestDlg, CDialogEx)
  ON_WM_DESTROY()
  ON_BN_CLICKED(12, &CTestDlg::OnHidden)
END_MESSAGE_MAP()

class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    // The range stops one short of the array's size to leave out the literal's terminating zero.
    platform::resources::Override(RT_DIALOG, kTemplate, {kText, kText + sizeof kText - 1});
  }
  // Undoes the override, and also the Hide that one test applies on top of it.
  void TearDown() override { platform::resources::Reset(); }
  // Runs the dialog with a rule that runs `hook` on the live dialog and presses `press`.
  INT_PTR Run(CTestDlg& dlg, int press, std::function<void(platform::ui::Driver&)> hook = nullptr,
              std::vector<std::pair<int, std::wstring>> texts = {}) {
    // Texts go in by control id before the hook runs and before the press: {10, "42"} followed by
    // OK leaves m_nValue at 42.
    platform::msgbox::DialogRule rule{kTemplate, std::move(texts), press};
    rule.onShow = [&](HWND h) {
      platform::ui::Driver d(h);
      if (hook) hook(d);
    };
    script_.AddDialog(rule);
    return dlg.DoModal();
  }
  platform::msgbox::Script script_;
};

TEST_F(Dialog, DoModalMakesInitialisesShowsRunsEndsAndDestroysThenGivesTheResult) {
  CTestDlg dlg;
  HWND seen = nullptr;
  EXPECT_EQ(Run(dlg, IDOK, [&](platform::ui::Driver& d) {
              seen = d.Dialog();
              g_log.push_back("shown visible=" + std::to_string(d.Visible(10)));
              EXPECT_EQ(d.Text(10), L"5") << "the base OnInitDialog loads the data";
            }),
            IDOK);
  // "save" has to come before "destroy", since the text is read from controls that must still
  // exist. The handle is checked as well: the window is gone and the object no longer refers to
  // it.
  EXPECT_EQ(g_log, (std::vector<std::string>{"init visible=0", "load", "shown visible=1", "save", "destroy"}));
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_TRUE(script_.UnexpectedDialogs().empty());
}

TEST_F(Dialog, AMissingTemplateGivesMinusOneWithoutAWindow) {
  platform::resources::Hide(RT_DIALOG, kTemplate);
  CTestDlg dlg;
  EXPECT_EQ(dlg.DoModal(), -1);
  // No entry at all means that neither initialisation nor destruction took place.
  EXPECT_TRUE(g_log.empty());
}

TEST_F(Dialog, EnterIsTheDefaultButtonAndEscapeAndTheCloseBoxCancelWithoutExchange) {
  struct Row {
    int press;
    INT_PTR result;
    bool saved;
  } rows[] = {
      {platform::msgbox::DialogRule::kEnter, IDOK, true},
      {platform::msgbox::DialogRule::kEscape, IDCANCEL, false},
      {platform::msgbox::DialogRule::kCloseBox, IDCANCEL, false},
      {IDCANCEL, IDCANCEL, false},
  };
  for (const Row& r : rows) {
    g_log.clear();
    // A new dialog for each row starts again at 5. All rows type 42, so the member tells whether
    // the closing key or button ran an exchange: 42 if it did, 5 if not.
    CTestDlg dlg;
    EXPECT_EQ(Run(dlg, r.press, nullptr, {{10, L"42"}}), r.result) << r.press;
    EXPECT_EQ(dlg.m_nValue, r.saved ? 42 : 5) << r.press;
  }
}

TEST_F(Dialog, AnIntegerThatDoesNotParseShowsTheBoxAndKeepsTheDialogOpen) {
  CTestDlg dlg;
  // Filled by the dialog's hook, because the box's hook is given the box and not the dialog it has
  // to mend.
  HWND h = nullptr;
  int valueAtBox = 0;
  // The box's hook mends the text and presses OK again, as the user would.
  platform::msgbox::Rule rule{L"Please enter an integer."};
  rule.onShow = [&](const platform::msgbox::Box&) {
    valueAtBox = dlg.m_nValue;
    platform::ui::Driver d(h);
    d.SetEditText(10, L"12");
    d.Click(IDOK);
  };
  script_.Add(rule);
  EXPECT_EQ(Run(dlg, IDOK,
                [&](platform::ui::Driver& d) {
                  h = d.Dialog();
                  // OK then runs the exchange on "12x", which fails and brings up the box. The
                  // box's hook notes that m_nValue is still 5, writes "12" and clicks OK, and this
                  // time the exchange stores 12 and the dialog ends.
                  d.SetEditText(10, L"12x");
                }),
            IDOK);
  ASSERT_EQ(script_.Shown().size(), 1u);
  // The mask leaves only the button bits, so an icon in the type does not matter.
  EXPECT_EQ(script_.Shown()[0].type & MB_TYPEMASK, MB_OK);
  EXPECT_EQ(valueAtBox, 5) << "a failed exchange stores nothing";
  EXPECT_EQ(dlg.m_nValue, 12);
}

TEST_F(Dialog, DdxTextParsesWholeNumbersOnly) {
  struct Row {
    const wchar_t* text;
    bool ok;
    // Blanks around the number and a sign are accepted. Refused are an empty text, a blank between
    // digits, hexadecimal, and 99999999999, which is beyond the 2147483647 an int can hold. The
    // value column counts only for accepted rows.
    int value;
  } rows[] = {{L"42", true, 42}, {L" -7 ", true, -7}, {L"+3", true, 3}, {L"", false, 0},
              {L"1 2", false, 0}, {L"0x10", false, 0}, {L"99999999999", false, 0}};
  CTestDlg dlg;
  Run(dlg, IDCANCEL, [&](platform::ui::Driver& d) {
    for (const Row& r : rows) {
      // A refused text shows a message box, so its answer is queued before UpdateData brings it
      // up.
      if (!r.ok) script_.Answer(IDOK);
      // Reset so that the number of an earlier row cannot pass for this row's.
      dlg.m_nValue = 0;
      d.SetEditText(10, r.text);
      EXPECT_EQ(dlg.UpdateData(TRUE), r.ok ? TRUE : FALSE) << r.text;
      if (r.ok) {
        EXPECT_EQ(dlg.m_nValue, r.value) << r.text;
      }
    }
  });
}

TEST_F(Dialog, AClickOnAHiddenOrDisabledControlGoesNowhereAndTheOwnerIsDisabledWhileModal) {
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, L"", L"", WS_POPUP | WS_VISIBLE, RECT{}, nullptr, 0));
  CTestDlg dlg(&owner);
  // Starts as true, so the test also fails if the hook never runs.
  bool ownerEnabled = true;
  EXPECT_EQ(Run(dlg, IDCANCEL,
                [&](platform::ui::Driver& d) {
                  ownerEnabled = owner.IsWindowEnabled();
                  d.Click(12);
                  ::EnableWindow(d.Item(IDOK), FALSE);
                  d.Click(IDOK);
                  // Enter stands for the default button, which is disabled by now, so it must do
                  // nothing. The dialog stays open for the rule's Cancel.
                  d.Key(VK_RETURN);
                }),
            IDCANCEL);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(owner.IsWindowEnabled()) << "enabled again after the dialog";
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "hidden clicked"), 0);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "save"), 0) << "neither the click nor Enter reached OK";
}

TEST_F(Dialog, AQuitRequestEndsTheModalLoopAndIsKeptForTheThreadsLoop) {
  CTestDlg dlg;
  EXPECT_EQ(Run(dlg, 0, [](platform::ui::Driver&) { PostQuitMessage(3); }), -1);
  MSG m;
  // The modal loop took WM_QUIT and put it back with its exit code. Removing it here also keeps it
  // from ending a message loop of a later test on this thread.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Dialog, TheScriptKeepsAPasswordEditsTextOutOfItsRecordAndTheDriverReadsItMasked) {
  CTestDlg dlg;
  std::wstring shown;
  // The hook sees three mask characters for the three typed, since the texts are already in place
  // when it runs.
  Run(dlg, IDOK, [&](platform::ui::Driver& d) { shown = d.Text(11); }, {{11, L"Ab1"}});
  EXPECT_EQ(dlg.m_strSecret, L"Ab1") << "the program reads the clear text";
  EXPECT_EQ(shown, L"***");
  const auto dialogs = script_.Dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  ASSERT_EQ(dialogs[0].texts.size(), 1u);
  EXPECT_EQ(dialogs[0].texts[0].second.find(L"Ab1"), std::wstring::npos);
}

TEST_F(Dialog, ADialogWithoutARuleIsClosedAndListedUnlessItIsDriven) {
  CTestDlg dlg;
  // DoModal is called directly and not through Run, so the script has no rule for this template
  // and closes the dialog as cancelled.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(script_.UnexpectedDialogs().size(), 1u);
  EXPECT_EQ(script_.UnexpectedDialogs()[0].templateId, kTemplate);
}

TEST_F(Dialog, TheTemplateGivesPixelRectanglesAndTheDialogFont) {
  CTestDlg dlg;
  Run(dlg, IDCANCEL, [&](platform::ui::Driver& d) {
    const RECT r = d.Rect(1);
    EXPECT_EQ(r.left, 150);  // 100 units of 6/4 px
    EXPECT_EQ(r.top, 7);     // 4 units of 13/8 px, rounded
    EXPECT_EQ(r.right - r.left, 60);
    // Fits rounding each edge by itself: the bottom is 18 units, 29.25 px, so 29, less the top at
    // 7 gives 22. The height alone, 14 units or 22.75 px, would round to 23.
    EXPECT_EQ(r.bottom - r.top, 22);
    EXPECT_EQ(d.Title(), L"Test");
    EXPECT_STREQ(d.Font(10).lfFaceName, L"MS Shell Dlg");
    // 8 points at 96 dpi are 10.67 px, rounded to 11; the minus sign means character height rather
    // than cell height.
    EXPECT_EQ(d.Font(10).lfHeight, -11);
  });
}

TEST(DialogTemplate, ATextThatIsNotATemplateIsRefusedWithItsLine) {
  struct Row {
    const char* text;
    // Only a part of the message is looked for, so most of its wording may change while the line
    // or the offending word must stay.
    const char* error;
  } rows[] = {
      {"CONTROL \"a\", 1, \"BUTTON\", 0, 1, 2, 3, 4\n", "no DIALOGEX"},
      {"DIALOGEX 0, 0, 10\n", "line 1"},
      {"DIALOGEX 0,0,1,1\nSTYLE WS_NOSUCH\n", "line 2: unknown style WS_NOSUCH"},
      {"DIALOGEX 0,0,1,1\nCONTROL \"a\", x, \"BUTTON\", 0, 1, 2, 3, 4\n", "line 2"},
      {"DIALOGEX 0,0,1,1\nMENU 1\n", "unknown statement MENU"},
  };
  for (const Row& r : rows) {
    std::string error;
    EXPECT_FALSE(platform::dialogs::Parse(r.text, &error)) << r.text;
    EXPECT_NE(error.find(r.error), std::string::npos) << error;
  }
  // The comma inside the quotes must not split the statement, and a doubled quote stands for one
  // quote in the text.
  auto t = platform::dialogs::Parse("DIALOGEX 1, 2, 3, 4\nCONTROL \"a, \"\"b\"\"\", 7, \"STATIC\", NOT WS_VISIBLE | 0x4, 1, 2, 3, 4, WS_EX_CLIENTEDGE\n");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->items.size(), 1u);
  EXPECT_EQ(t->items[0].text, L"a, \"b\"");
  // WS_CHILD is there without being asked for, and NOT takes away the WS_VISIBLE a control would
  // get by default, which leaves only the 0x4 written out.
  EXPECT_EQ(t->items[0].style, WS_CHILD | 0x4u);
  EXPECT_EQ(t->items[0].exStyle, WS_EX_CLIENTEDGE);
}

}  // namespace
