// Dialog boxes: made from a template with their controls, the dialog
// manager's Enter and Escape, the default dialog procedure.
#include <platform/dialog_template.h>
#include <platform/window.h>
#include <win/dialog.h>
#include <win/gdi.h>
#include <win/resources.h>

#include <cwchar>

#include "messages_internal.h"
#include "sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace {

// Base units of the 8-point dialog font: a dialog unit is a quarter of the
// average character width (6 px) and an eighth of its height (13 px).
constexpr LONG kBaseX = 6;
constexpr LONG kBaseY = 13;

// MulDiv: rounded to the nearest pixel.
LONG Scale(LONG v, LONG num, LONG den) { return (v * num + (v >= 0 ? den / 2 : -den / 2)) / den; }

RECT ToPixels(const RECT& r) {
  return RECT{Scale(r.left, kBaseX, 4), Scale(r.top, kBaseY, 8), Scale(r.right, kBaseX, 4), Scale(r.bottom, kBaseY, 8)};
}

HFONT DialogFont(const platform::dialogs::Template& t) {
  LOGFONTW lf{};
  // Points at 96 dots per inch, as a character height.
  lf.lfHeight = -(t.pointSize * 96 + 36) / 72;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::wcsncpy(lf.lfFaceName, t.font.c_str(), LF_FACESIZE - 1);
  return CreateFontIndirectW(&lf);
}

bool IsSelfOrChild(HWND dlg, HWND hwnd) {
  DomainLock lock(Domain());
  for (auto w = LookupWindow(hwnd); w; w = LookupWindow(w->parent))
    if (w->hwnd == dlg) return true;
  return false;
}

// The default button: DM_SETDEFID's id, else the child styled BS_DEFPUSHBUTTON, else IDOK.
int DefaultId(HWND dlg) {
  DomainLock lock(Domain());
  auto d = LookupWindow(dlg);
  if (d && d->defId) return d->defId;
  HWND found = nullptr;
  int id = IDOK;
  for (const auto& [h, w] : Reg().windows)
    if (w->parent == dlg && w->kind == Kind::kButton && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
        (!found || h < found)) {
      found = h;
      id = static_cast<int>(w->id);
    }
  return id;
}

}  // namespace

HWND CreateDialogFromTemplate(LPCWSTR lpTemplateName, HWND hWndParent) {
  std::optional<platform::dialogs::Template> t;
  if (IS_INTRESOURCE(lpTemplateName)) t = platform::dialogs::Load(LOWORD(reinterpret_cast<ULONG_PTR>(lpTemplateName)));
  if (!t) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  platform::WindowParams params;
  params.className = WC_DIALOG;
  params.text = t->caption;
  params.style = t->style & ~WS_VISIBLE;
  params.exStyle = t->exStyle;
  params.parent = hWndParent;
  params.rect = ToPixels(t->dlu);
  params.proc = &DefDlgProcW;
  HWND dlg = platform::CreateMessageWindow(params);
  if (!dlg) return nullptr;
  HFONT font = DialogFont(*t);
  SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const auto& item : t->items) {
    const RECT r = ToPixels(item.dlu);
    HWND child = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style, r.left, r.top,
                                 r.right - r.left, r.bottom - r.top, dlg,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
    if (!child) continue;
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // An icon static names its icon resource by its text.
    if (ControlKind(item.className) == Kind::kStatic && (item.style & 0xFu) == SS_ICON)
      SendMessageW(child, STM_SETICON,
                   reinterpret_cast<WPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(std::wcstol(item.text.c_str(), nullptr, 10)))), 0);
  }
  return dlg;
}

BOOL MapDialogRect(HWND, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  *lpRect = ToPixels(*lpRect);
  return TRUE;
}

LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_CLOSE:
      // Closing a dialog is its Cancel button.
      PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case DM_SETDEFID: {
      DomainLock lock(Domain());
      if (auto d = LookupWindow(hDlg)) d->defId = static_cast<int>(wParam);
      return TRUE;
    }
    case DM_GETDEFID:
      return MAKELONG(DefaultId(hDlg), DC_HASDEFID);
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
  if (!lpMsg || !hDlg || !IsSelfOrChild(hDlg, lpMsg->hwnd)) return FALSE;
  if (lpMsg->message == WM_KEYDOWN && (lpMsg->wParam == VK_RETURN || lpMsg->wParam == VK_ESCAPE)) {
    const int id = lpMsg->wParam == VK_RETURN ? LOWORD(SendMessageW(hDlg, DM_GETDEFID, 0, 0)) : IDCANCEL;
    HWND button = GetDlgItem(hDlg, id);
    // A disabled default button takes no Enter.
    if (button && !IsWindowEnabled(button)) return TRUE;
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return TRUE;
  }
  TranslateMessage(lpMsg);
  DispatchMessageW(lpMsg);
  return TRUE;
}

HICON LoadIconW(HINSTANCE, LPCWSTR lpIconName) {
  if (!FindResourceW(nullptr, lpIconName, RT_GROUP_ICON)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // The handle names the resource; nothing is drawn from it headless.
  return reinterpret_cast<HICON>(0x50000 + (reinterpret_cast<ULONG_PTR>(lpIconName) & 0xFFFF));
}
