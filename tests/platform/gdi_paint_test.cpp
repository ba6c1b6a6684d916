// Painting headless: a control asks its parent for colours (WM_CTLCOLOR*)
// or, owner-drawn, to draw it (WM_DRAWITEM), on a DC that records its calls.
#include <gtest/gtest.h>
#include <afx/dialog.h>
#include <platform/msgbox.h>
#include <platform/resources.h>
#include <platform/ui_driver.h>
#include <win/resources.h>

namespace {

// Opens a dialog modally with nobody at the screen and inspects its controls' painting from inside
// the show hook. The template text is registered under this id, and CColourDlg is constructed with
// the same id, which ties the two together. The parent's handlers leave what they were asked in
// public members, and the hook compares those with the colours and drawing calls it reads back.
// The rule's IDCANCEL then ends DoModal.
constexpr WORD kTemplate = 0x7002;
const char kText[] =
    "DIALOGEX 0, 0, 100, 40\nSTYLE WS_POPUP\n"
    "CONTROL \"PASS\", 1010, \"STATIC\", SS_CENTER, 0, 0, 50, 10, WS_EX_CLIENTEDGE\n"
    "CONTROL \"plain\", 1011, \"STATIC\", 0, 0, 12, 50, 10\n"
    "CONTROL \"Start\", 1003, \"BUTTON\", BS_OWNERDRAW, 50, 0, 40, 14\n"
    "CONTROL \"\", 1012, \"EDIT\", ES_PASSWORD, 0, 24, 50, 10\n";

class CColourDlg : public CDialogEx {
 public:
  CColourDlg() : CDialogEx(kTemplate) {}
  UINT m_nDrawn = 0;
  // 99 is none of the CTLCOLOR_ values, so a handler that never ran cannot pass for a match.
  UINT m_nCtlColorKind = 99;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // Only 1010 gets its own colours; 1011 goes to the base class, which the default-colour checks
    // depend on.
    if (pWnd->GetDlgCtrlID() != 1010) return CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    m_nCtlColorKind = nCtlColor;
    pDC->SetTextColor(RGB(255, 255, 255));
    pDC->SetBkColor(RGB(0, 160, 0));
    return m_brush;
  }
  afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDis) {
    m_nDrawn = static_cast<UINT>(nIDCtl);
    CDC* dc = CDC::FromHandle(lpDis->hDC);
    dc->FillSolidRect(&lpDis->rcItem, RGB(10, 20, 30));
    dc->DrawText(L"Start", &lpDis->rcItem, DT_CENTER);
  }
  // A member, because the brush returned from OnCtlColor must outlive the handler.
  CBrush m_brush{RGB(0, 160, 0)};
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColourDlg, CDialogEx)
  ON_WM_CTLCOLOR()
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

TEST(Painting, AStaticTakesTheColoursItsParentGivesAndAnOwnerDrawnButtonIsDrawnByIt) {
  // The range ends one short of sizeof, which leaves out the literal's terminating NUL.
  platform::resources::Override(RT_DIALOG, kTemplate, {kText, kText + sizeof kText - 1});
  platform::msgbox::Script script;
  CColourDlg dlg;
  platform::msgbox::DialogRule rule{kTemplate, {{1012, L"secret"}}, IDCANCEL};
  rule.onShow = [&](HWND h) {
    platform::ui::Driver d(h);
    const auto pass = d.ColorsOf(1010);
    EXPECT_EQ(pass.text, RGB(255, 255, 255));
    EXPECT_EQ(pass.back, RGB(0, 160, 0));
    EXPECT_EQ(dlg.m_nCtlColorKind, UINT{CTLCOLOR_STATIC});
    const auto plain = d.ColorsOf(1011);
    EXPECT_EQ(plain.text, GetSysColor(COLOR_WINDOWTEXT)) << "the system's colours by default";
    EXPECT_EQ(plain.back, GetSysColor(COLOR_3DFACE));
    d.Paint(1003);
    EXPECT_EQ(dlg.m_nDrawn, 1003u);
    const auto calls = platform::gdi::LastPainting(d.Item(1003));
    // OnDrawItem accounts for entries 1 and 2, its fill and its text; entry 0 comes before them.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].op, "fill");
    EXPECT_EQ(calls[1].color, RGB(10, 20, 30));
    EXPECT_EQ(calls[2].text, L"Start");
    d.Paint(1012);
    for (const auto& c : platform::gdi::LastPainting(d.Item(1012))) EXPECT_EQ(c.text.find(L"secret"), std::wstring::npos);
    EXPECT_TRUE(d.Style(1010) & SS_CENTER);
  };
  script.AddDialog(rule);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  platform::resources::Reset();
}

}  // namespace
