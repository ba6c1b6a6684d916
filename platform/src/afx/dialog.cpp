// CDialog's life: made from its template, WM_INITDIALOG, the modal loop,
// EndDialog, destroyed; and the data exchange.
#include <afx/dialog.h>
#include <afx/msgbox.h>
#include <afx/winthread.h>
#include <platform/dialog_template.h>
#include <platform/ui.h>

#include <cwctype>

IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CDialogEx, CDialog)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
  ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

namespace {

// The message goes first to the thread's object (thread messages to its
// map), else to the windows from its target up; FALSE when none took it.
BOOL PreTranslate(MSG* pMsg) {
  if (CWinThread* thread = AfxGetThread()) return thread->PreTranslateMessage(pMsg);
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    CWnd* pWnd = CWnd::FromHandlePermanent(h);
    if (pWnd && pWnd->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

}  // namespace

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
  HWND h = ::CreateDialogFromTemplate(MAKEINTRESOURCEW(m_nIDTemplate), parent);
  if (!h) return -1;
  SubclassWindow(h);
  // The owner takes no input while its modal dialog is up.
  const bool disableParent = parent && ::IsWindowEnabled(parent);
  if (disableParent) ::EnableWindow(parent, FALSE);
  m_nModalResult = -1;
  m_bContinueModal = true;
  SendMessage(WM_INITDIALOG, 0, 0);
  if (m_bContinueModal && m_hWnd) {
    ShowWindow(SW_SHOW);
    platform::ui::Current().ModalShown(h, static_cast<int>(m_nIDTemplate));
  }
  while (m_bContinueModal && m_hWnd) {
    MSG m;
    if (!::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      platform::ui::Current().Wait();
      continue;
    }
    if (m.message == WM_QUIT) {
      // The quit belongs to the thread's loop: it is asked for again there.
      ::PostQuitMessage(static_cast<int>(m.wParam));
      m_nModalResult = -1;
      break;
    }
    if (!PreTranslate(&m)) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  }
  platform::ui::Current().ModalEnded(h, static_cast<int>(m_nIDTemplate));
  if (disableParent) ::EnableWindow(parent, TRUE);
  if (m_hWnd) {
    ShowWindow(SW_HIDE);
    DestroyWindow();
  }
  return m_nModalResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  m_pParentWnd = pParentWnd;
  HWND h = ::CreateDialogFromTemplate(MAKEINTRESOURCEW(nIDTemplate), pParentWnd ? pParentWnd->GetSafeHwnd() : nullptr);
  if (!h) return FALSE;
  SubclassWindow(h);
  SendMessage(WM_INITDIALOG, 0, 0);
  auto t = platform::dialogs::Load(static_cast<int>(nIDTemplate));
  if (m_hWnd && t && (t->style & WS_VISIBLE)) ShowWindow(SW_SHOW);
  return m_hWnd != nullptr;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  m_bContinueModal = false;
  // A modeless dialog is only hidden; the modal loop ends at its next look.
  if (m_hWnd) PostMessage(WM_NULL);
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // The dialog manager sees the keyboard and mouse input of the dialog.
  const bool input = (pMsg->message >= WM_KEYDOWN && pMsg->message <= WM_CHAR) ||
                     (pMsg->message >= WM_LBUTTONDOWN && pMsg->message <= WM_LBUTTONUP);
  return input && ::IsDialogMessageW(m_hWnd, pMsg);
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

void CDialogEx::SetBackgroundColor(COLORREF color, BOOL bRepaint) {
  m_clrBackground = color;
  if (bRepaint && m_hWnd) Invalidate();
}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
  m_hWndLastControl = h;
  return h;
}

void CDataExchange::Fail() { throw CUserException{}; }

namespace {

CString ControlText(HWND h) {
  CWnd* w = CWnd::FromHandle(h);
  CString s;
  if (w) w->GetWindowText(s);
  return s;
}

// A whole decimal number with optional blanks around and a sign.
bool ParseInt(const CString& text, long long lo, long long hi, long long& out) {
  std::wstring s(text.GetString());
  size_t i = 0;
  while (i < s.size() && std::iswspace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) neg = s[i++] == L'-';
  long long v = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i, ++digits) {
    v = v * 10 + (s[i] - L'0');
    if (v > hi - lo + 1) return false;
  }
  while (i < s.size() && std::iswspace(s[i])) ++i;
  if (!digits || i != s.size()) return false;
  v = neg ? -v : v;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

template <typename T>
void ExchangeInt(CDataExchange* pDX, int nIDC, T& value, long long lo, long long hi, LPCWSTR format) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (!pDX->m_bSaveAndValidate) {
    CString s;
    s.Format(format, value);
    ::SetWindowTextW(h, s.GetString());
    return;
  }
  long long v = 0;
  if (!ParseInt(ControlText(h), lo, hi, v)) {
    AfxMessageBox(L"Please enter an integer.", MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
  }
  value = static_cast<T>(v);
}

}  // namespace

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND h = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = ControlText(h);
  } else {
    ::SetWindowTextW(h, value.GetString());
  }
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) { ExchangeInt(pDX, nIDC, value, INT32_MIN, INT32_MAX, L"%d"); }

void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value) { ExchangeInt(pDX, nIDC, value, 0, UINT32_MAX, L"%u"); }

namespace {

// A value the control keeps and answers by a get and a set message.
void ExchangeByMessage(CDataExchange* pDX, int nIDC, int& value, UINT get, UINT set) {
  HWND h = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageW(h, get, 0, 0));
  } else {
    ::SendMessageW(h, set, static_cast<WPARAM>(value), 0);
  }
}

}  // namespace

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) { ExchangeByMessage(pDX, nIDC, value, BM_GETCHECK, BM_SETCHECK); }

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
  ExchangeByMessage(pDX, nIDC, index, CB_GETCURSEL, CB_SETCURSEL);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  if (rControl.m_hWnd) return;
  HWND h = pDX->PrepareCtrl(nIDC);
  if (!h || !rControl.SubclassWindow(h)) pDX->Fail();
}
