#include <afx/gdi.h>
#include <afx/wnd.h>

#include <cwchar>
#include <memory>
#include <unordered_map>

namespace {

// Objects for handles made elsewhere, per thread, as the class library keeps them.
template <typename T, typename H>
T* Temporary(H handle) {
  thread_local std::unordered_map<H, std::unique_ptr<T>> map;
  auto& slot = map[handle];
  if (!slot) {
    slot = std::make_unique<T>();
    if constexpr (std::is_same_v<T, CDC>) {
      slot->m_hDC = handle;
    } else {
      slot->m_hObject = handle;
    }
  }
  return slot.get();
}

}  // namespace

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  ::DeleteObject(Detach());
  return TRUE;
}

BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  if (m_hObject || !hObject) return FALSE;
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() { return std::exchange(m_hObject, nullptr); }

BOOL CFont::CreateFontIndirect(const LOGFONTW* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }

BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName) {
  LOGFONTW lf{};
  lf.lfHeight = -(nPointSize * 96 / 72 + 5) / 10;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (lpszFaceName) std::wcsncpy(lf.lfFaceName, lpszFaceName, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONTW* pLogFont) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), pLogFont); }

CFont* CFont::FromHandle(HFONT hFont) {
  if (!hFont) return nullptr;
  // A temporary object never deletes the font it stands for.
  struct Borrowed : CFont {
    ~Borrowed() override { Detach(); }
  };
  return Temporary<Borrowed>(static_cast<HGDIOBJ>(hFont));
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }

CDC* CDC::FromHandle(HDC hDC) { return hDC ? Temporary<CDC>(hDC) : nullptr; }

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  ::SetBkColor(m_hDC, clr);
  HBRUSH brush = ::CreateSolidBrush(clr);
  ::FillRect(m_hDC, lpRect, brush);
  ::DeleteObject(brush);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, clr);
}

CFont* CDC::SelectObject(CFont* pFont) {
  HGDIOBJ old = ::SelectObject(m_hDC, pFont ? pFont->m_hObject : nullptr);
  return CFont::FromHandle(static_cast<HFONT>(old));
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(pFont ? pFont->m_hObject : nullptr), bRedraw);
}

CFont* CWnd::GetFont() const { return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT))); }
