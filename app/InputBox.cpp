#include "app/InputBox.h"

namespace {
constexpr int kPasswordEdit = 1137;
}

BOOL CInputBox::OnInitDialog() {
  CDialogEx::OnInitDialog();
  return TRUE;
}

void CInputBox::DoDataExchange(CDataExchange* pDX) {
  CDialogEx::DoDataExchange(pDX);
  DDX_Text(pDX, kPasswordEdit, m_strPassword);
}

void CInputBox::WipePassword() {
  const int n = m_strPassword.GetLength();
  volatile wchar_t* p = m_strPassword.GetBuffer(n);
  for (int i = 0; i < n; ++i) p[i] = L'\0';
  m_strPassword.ReleaseBuffer(0);
  m_strPassword.Empty();
}

bool CInputBox::SamePassword(const CString& strTyped, const CString& strConfigured) {
  const int a = strTyped.GetLength(), b = strConfigured.GetLength();
  const int n = a > b ? a : b;
  unsigned diff = static_cast<unsigned>(a ^ b);
  for (int i = 0; i < n; ++i) {
    const wchar_t x = i < a ? strTyped[i] : L'\0';
    const wchar_t y = i < b ? strConfigured[i] : L'\0';
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}
