// The main dialog's painting: its icon while minimised, the about box from
// the system menu, and the owner-drawn Start face (the template does not make
// Start owner-drawn, so it is never asked for).
#include <win/gdi.h>

#include <cwchar>

#include "app/AboutDlg.h"
#include "app/MainDlg.h"

namespace {

constexpr UINT kIdmAboutBox = 0x0010;
constexpr int kIdStart = 1003;
constexpr COLORREF kReadyFace = RGB(0, 255, 0), kNoDeviceText = RGB(128, 128, 128);
constexpr UINT kEdgeEtched = BDR_SUNKENOUTER | BDR_RAISEDINNER;
constexpr int kStartFontPoints = 28;

}  // namespace

void CDornell_Ombrix_ZvproxyDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  if ((nID & 0xFFF0) == kIdmAboutBox) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
    return;
  }
  CDialog::OnSysCommand(nID, lParam);
}

void CDornell_Ombrix_ZvproxyDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  RECT rect;
  GetClientRect(&rect);
  // The icon in the middle of the client area.
  dc.DrawIcon((rect.right - rect.left - 32 + 1) / 2, (rect.bottom - rect.top - 32 + 1) / 2, m_hIcon);
}

HCURSOR CDornell_Ombrix_ZvproxyDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

void CDornell_Ombrix_ZvproxyDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct) {
  if (nIDCtl != kIdStart || !lpDrawItemStruct) {
    CDialog::OnDrawItem(nIDCtl, lpDrawItemStruct);
    return;
  }
  CDC* pDC = CDC::FromHandle(lpDrawItemStruct->hDC);
  RECT rect = lpDrawItemStruct->rcItem;
  pDC->FillSolidRect(&rect, m_bDeviceReady ? kReadyFace : GetSysColor(COLOR_BTNFACE));
  pDC->DrawEdge(&rect, m_bDeviceReady && !m_bBusy ? EDGE_RAISED : kEdgeEtched, BF_RECT);
  LOGFONTW lf{};
  lf.lfHeight = -kStartFontPoints;
  wcscpy(lf.lfFaceName, L"Arial");
  CFont font;
  font.CreateFontIndirect(&lf);
  CFont* pOld = pDC->SelectObject(&font);
  pDC->SetBkMode(TRANSPARENT);
  if (!m_bDeviceReady) pDC->SetTextColor(kNoDeviceText);
  CString strText;
  GetDlgItem(kIdStart)->GetWindowText(strText);
  pDC->DrawText(strText, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (pOld) pDC->SelectObject(pOld);
}
