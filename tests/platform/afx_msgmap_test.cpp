// Run-time classes and message maps: a message goes to the first handler on
// the way from the object's class up through its bases; what no map takes
// goes to the window's own procedure.
#include <gtest/gtest.h>
#include <afx/wnd.h>

#include <string>
#include <vector>

namespace {

// Handlers of two window classes, one derived from the other, append a line to g_calls, and the
// tests read that list to see which handler ran and in what order. MessageMap makes a real popup
// window for each test, so messages travel through SendMessage and the maps rather than by direct
// calls. The remaining tests need no fixture: one asks the run-time class records about names,
// bases and creation, the other looks at the object handed out for a bare window handle.
std::vector<std::string> g_calls;

class CBaseWnd : public CWnd {
  DECLARE_DYNCREATE(CBaseWnd)
 public:
  afx_msg LRESULT OnOne(WPARAM w, LPARAM) {
    g_calls.push_back("base one " + std::to_string(w));
    return 1;
  }
  afx_msg LRESULT OnTwo(WPARAM, LPARAM) {
    g_calls.push_back("base two");
    return 2;
  }
  afx_msg void OnOk() { g_calls.push_back("base ok"); }
  afx_msg void OnDestroy() { g_calls.push_back("base destroy"); }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CBaseWnd, CWnd)
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_MESSAGE(WM_USER + 1, &CBaseWnd::OnOne)
  ON_MESSAGE(WM_USER + 2, &CBaseWnd::OnTwo)
  ON_COMMAND(IDOK, &CBaseWnd::OnOk)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
  // This form records name and base but no way to create an object, unlike DECLARE_DYNCREATE in
  // the base, so CreateObject on this class gives null.
  DECLARE_DYNAMIC(CDerivedWnd)
 public:
  afx_msg LRESULT OnTwoHere(WPARAM, LPARAM) {
    g_calls.push_back("derived two");
    return 20;
  }
  // Shares control id 1003 with OnSelChange; only the notification code in the map entry tells the
  // two apart.
  afx_msg void OnClicked() { g_calls.push_back("clicked"); }
  afx_msg void OnSelChange() { g_calls.push_back("selchange"); }
  // One handler serves every id from 1180 to 1189, both ends included, and learns from its
  // argument which one was sent.
  afx_msg void OnRange(UINT id) { g_calls.push_back("range " + std::to_string(id)); }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(CDerivedWnd, CBaseWnd)
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
  ON_MESSAGE(WM_USER + 2, &CDerivedWnd::OnTwoHere)
  ON_BN_CLICKED(1003, &CDerivedWnd::OnClicked)
  ON_CBN_SELCHANGE(1003, &CDerivedWnd::OnSelChange)
  ON_COMMAND_RANGE(1180, 1189, &CDerivedWnd::OnRange)
END_MESSAGE_MAP()

TEST(RuntimeClass, AClassKnowsItsNameItsBasesAndWhetherItCanBeMade) {
  CDerivedWnd d;
  EXPECT_STREQ(d.GetRuntimeClass()->m_lpszClassName, "CDerivedWnd");
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CBaseWnd)));
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_TRUE(d.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(RUNTIME_CLASS(CBaseWnd)->IsDerivedFrom(RUNTIME_CLASS(CDerivedWnd)));
  EXPECT_EQ(RUNTIME_CLASS(CDerivedWnd)->CreateObject(), nullptr) << "DECLARE_DYNAMIC only";
  // The caller owns the object that CreateObject makes, hence the delete at the end.
  CObject* made = RUNTIME_CLASS(CBaseWnd)->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(made->GetRuntimeClass()->m_lpszClassName, "CBaseWnd");
  delete made;
}

class MessageMap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is global and outlives a test, so entries left by an earlier one would break the
    // exact comparisons.
    g_calls.clear();
    ASSERT_TRUE(wnd_.CreateEx(0, L"", L"", WS_POPUP, RECT{}, nullptr, 0));
  }
  CDerivedWnd wnd_;
};

TEST_F(MessageMap, TheClassOwnEntryWinsAndTheBaseMapAnswersTheRest) {
  // Both maps have an entry for this message. The result 20, not 2, and the single log line show
  // that the search stops at the derived entry.
  EXPECT_EQ(wnd_.SendMessage(WM_USER + 2), 20);
  EXPECT_EQ(wnd_.SendMessage(WM_USER + 1, 7), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"derived two", "base one 7"}));
}

TEST_F(MessageMap, AMessageNoMapTakesGoesToTheWindowProcedure) {
  wnd_.SetWindowText(L"abc");
  CString text;
  wnd_.GetWindowText(text);
  EXPECT_EQ(text, L"abc");
  EXPECT_EQ(wnd_.SendMessage(WM_USER + 9), 0);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(MessageMap, CommandsGoByNotificationCodeAndId) {
  struct Row {
    WORD id;
    WORD code;
    const char* call;  // null: not handled
  } rows[] = {
      {IDOK, 0, "base ok"},        {1003, BN_CLICKED, "clicked"}, {1003, CBN_SELCHANGE, "selchange"},
      {1180, 0, "range 1180"},     {1189, 0, "range 1189"},       {1190, 0, nullptr},
      {1003, EN_CHANGE, nullptr},
  };
  for (const Row& r : rows) {
    // Cleared for each row, so that a row sees just its own command.
    g_calls.clear();
    // The id goes in the low word and the notification code in the high word. Id 1190 is one past
    // the range, and 1003 with EN_CHANGE has a known id but no entry for that code, so neither may
    // reach a handler.
    const LRESULT handled = wnd_.SendMessage(WM_COMMAND, MAKEWPARAM(r.id, r.code), 0);
    if (r.call) {
      EXPECT_EQ(g_calls, std::vector<std::string>{r.call}) << r.id << "/" << r.code;
      EXPECT_EQ(handled, 1);
    } else {
      EXPECT_TRUE(g_calls.empty()) << r.id << "/" << r.code;
    }
  }
}

TEST_F(MessageMap, TheObjectHearsOfItsWindowsEndAndLetsGoOfIt) {
  // Copied first, because m_hWnd is null once the window is destroyed and the last check still
  // needs the handle.
  HWND h = wnd_.m_hWnd;
  EXPECT_EQ(CWnd::FromHandlePermanent(h), &wnd_);
  wnd_.DestroyWindow();
  EXPECT_EQ(g_calls, std::vector<std::string>{"base destroy"});
  EXPECT_EQ(wnd_.m_hWnd, nullptr);
  EXPECT_FALSE(IsWindow(h));
}

TEST(CWndTemporary, AWindowWithoutAnObjectGetsATemporaryOneThatSeesItsState) {
  HWND h = CreateWindowExW(0, WC_STATICW, L"text", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  CWnd* w = CWnd::FromHandle(h);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(CWnd::FromHandle(h), w) << "one per window";
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
  CString text;
  w->GetWindowText(text);
  EXPECT_EQ(text, L"text");
  DestroyWindow(h);
  EXPECT_EQ(CWnd::FromHandle(h), nullptr);
}

}  // namespace
