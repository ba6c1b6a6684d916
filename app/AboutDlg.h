// CAboutDlg: the about box (template 100): the program's version and the
// notice text.
#pragma once
#include <afx/dialog.h>

class CAboutDlg : public CDialogEx {
 public:
  enum { IDD = 100 };
  explicit CAboutDlg(CWnd* pParent = nullptr) : CDialogEx(IDD, pParent) {}

  BOOL OnInitDialog() override;

  // The notice edit, bound by DoDataExchange.
  CEdit m_editNotice;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
