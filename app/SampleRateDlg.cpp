#include "app/SampleRateDlg.h"

CSampleRateDlg* g_pSampleRateDlg = nullptr;

namespace {

// Box 1180 is bit 9, down to box 1189 as bit 0.
constexpr int kFirstBox = 1180;
constexpr int kLastBox = 1189;

WORD BitOf(int nID) { return static_cast<WORD>(1u << (kLastBox - nID)); }

}  // namespace

BEGIN_MESSAGE_MAP(CSampleRateDlg, CDialogEx)
  ON_BN_CLICKED(1180, &CSampleRateDlg::OnBnClickedCheck192K)
  ON_BN_CLICKED(1181, &CSampleRateDlg::OnBnClickedCheck96K)
  ON_BN_CLICKED(1182, &CSampleRateDlg::OnBnClickedCheck48K)
  ON_BN_CLICKED(1183, &CSampleRateDlg::OnBnClickedCheck44K1)
  ON_BN_CLICKED(1184, &CSampleRateDlg::OnBnClickedCheck32K)
  ON_BN_CLICKED(1185, &CSampleRateDlg::OnBnClickedCheck24K)
  ON_BN_CLICKED(1186, &CSampleRateDlg::OnBnClickedCheck22K05)
  ON_BN_CLICKED(1187, &CSampleRateDlg::OnBnClickedCheck16K)
  ON_BN_CLICKED(1188, &CSampleRateDlg::OnBnClickedCheck11K025)
  ON_BN_CLICKED(1189, &CSampleRateDlg::OnBnClickedCheck8K)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

BOOL CSampleRateDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  for (int nID = kFirstBox; nID <= kLastBox; ++nID)
    if (m_wRateMask & BitOf(nID)) SendDlgItemMessage(nID, BM_SETCHECK, 1);
  return TRUE;
}

void CSampleRateDlg::ToggleRate(int nID) {
  const WORD wBit = BitOf(nID);
  if (m_wRateMask & wBit) {
    m_wRateMask = static_cast<WORD>(m_wRateMask & ~wBit);
    SendDlgItemMessage(nID, BM_SETCHECK, 0);
  } else {
    m_wRateMask = static_cast<WORD>(m_wRateMask | wBit);
    SendDlgItemMessage(nID, BM_SETCHECK, 1);
  }
}

void CSampleRateDlg::OnBnClickedCheck192K() { ToggleRate(1180); }
void CSampleRateDlg::OnBnClickedCheck96K() { ToggleRate(1181); }
void CSampleRateDlg::OnBnClickedCheck48K() { ToggleRate(1182); }
void CSampleRateDlg::OnBnClickedCheck44K1() { ToggleRate(1183); }
void CSampleRateDlg::OnBnClickedCheck32K() { ToggleRate(1184); }
void CSampleRateDlg::OnBnClickedCheck24K() { ToggleRate(1185); }
void CSampleRateDlg::OnBnClickedCheck22K05() { ToggleRate(1186); }
void CSampleRateDlg::OnBnClickedCheck16K() { ToggleRate(1187); }
void CSampleRateDlg::OnBnClickedCheck11K025() { ToggleRate(1188); }
void CSampleRateDlg::OnBnClickedCheck8K() { ToggleRate(1189); }

void CSampleRateDlg::OnDestroy() { CDialogEx::OnDestroy(); }
