// CSampleRateDlg: the sample-rate choice (template 3028). Bits 9 to 0 of the
// rate mask stand for 192K down to 8K; each box toggles its bit.
#pragma once
#include <afx/dialog.h>

class CSampleRateDlg : public CDialogEx {
 public:
  enum { IDD = 3028 };
  CSampleRateDlg() : CDialogEx(IDD, nullptr) {}

  BOOL OnInitDialog() override;

  WORD m_wRateMask = 0;

 protected:
  afx_msg void OnBnClickedCheck192K();
  afx_msg void OnBnClickedCheck96K();
  afx_msg void OnBnClickedCheck48K();
  afx_msg void OnBnClickedCheck44K1();
  afx_msg void OnBnClickedCheck32K();
  afx_msg void OnBnClickedCheck24K();
  afx_msg void OnBnClickedCheck22K05();
  afx_msg void OnBnClickedCheck16K();
  afx_msg void OnBnClickedCheck11K025();
  afx_msg void OnBnClickedCheck8K();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  // Clears a set bit and unchecks its box, or sets a clear one and checks it.
  void ToggleRate(int nID);
};

// The app-wide object, made and deleted with the other app-wide objects.
extern CSampleRateDlg* g_pSampleRateDlg;
