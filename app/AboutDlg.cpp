#include "app/AboutDlg.h"

#include "config/FileUtil.h"

namespace {

constexpr int kVersionText = 1000;
constexpr int kNoticeEdit = 1001;

// Each paragraph but the last ends the line.
const wchar_t* const kNotice[] = {
    L"Copyright (C) Tarvolin\r\n",
    L"All rights reserved.\r\n",
    L"This program is provided as is, without warranty of any kind, express or implied.\r\n",
    L"Its use is subject to the terms of the licence under which it was supplied.",
};

}  // namespace

void CAboutDlg::DoDataExchange(CDataExchange* pDX) {
  CDialogEx::DoDataExchange(pDX);
  DDX_Control(pDX, kNoticeEdit, m_editNotice);
}

BOOL CAboutDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();
  CString strVersion;
  strVersion.Format(L"Tarvolin Version %S", g_szFileVersion);
  SetDlgItemText(kVersionText, strVersion);
  for (const wchar_t* pszParagraph : kNotice) {
    const int nLength = m_editNotice.GetWindowTextLength();
    m_editNotice.SetSel(nLength, nLength);
    m_editNotice.SendMessage(EM_SCROLLCARET);
    m_editNotice.ReplaceSel(pszParagraph);
  }
  return TRUE;
}
