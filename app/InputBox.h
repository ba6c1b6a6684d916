// CInputBox: the password box (template 3031) shown before a second
// programming of an OTP device. The typed text is exchanged with edit 1137,
// which shows it masked; it is never printed or logged, and the object wipes
// it when it goes.
#pragma once
#include <afx/dialog.h>

class CInputBox : public CDialogEx {
 public:
  enum { IDD = 3031 };
  explicit CInputBox(CWnd* pParent = nullptr) : CDialogEx(IDD, pParent) {}
  ~CInputBox() override { WipePassword(); }

  BOOL OnInitDialog() override;
  // Overwrites the typed text in memory, then empties it.
  void WipePassword();
  // The typed text equals the configured one exactly (case counts); the
  // time taken does not depend on where they differ.
  static bool SamePassword(const CString& strTyped, const CString& strConfigured);

  CString m_strPassword;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
};
