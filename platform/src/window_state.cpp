// A window's text, enable state, visibility, place, style and its place
// among its parent's children. Changes are made on the owner thread (asked
// from another thread, they are sent there); reads take the lock.
#include <win/sync.h>
#include <platform/window.h>
#include <win/window.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "messages_internal.h"
#include "sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace platform::messages {
namespace {

// Reads one field under the lock; `fallback` for a window that is gone.
template <typename T, typename F>
T Read(HWND hwnd, T fallback, F get) {
  // The lock is held while get runs, so get may follow parent links but should not send messages.
  DomainLock lock(Domain());
  auto window = LookupWindow(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return fallback;
  }
  return get(*window);
}

// Sets or clears a style bit on the owner thread; whether it was set before,
// and tells the window with `notify` when it changed.
BOOL ChangeStyle(HWND hwnd, DWORD bit, bool set, UINT notify, WPARAM notifyArg) {
  // Captures by value, since the work may run on another thread.
  return static_cast<BOOL>(RunOnOwner(hwnd, [=]() -> LRESULT {
    std::shared_ptr<Window> window;
    bool was;
    {
      DomainLock lock(Domain());
      // Looked up on the owner thread, because the window may be gone by the time the request gets
      // there.
      window = LookupWindow(hwnd);
      if (!window) return 0;
      was = (window->style & bit) != 0;
      window->style = set ? window->style | bit : window->style & ~bit;
      Domain().Changed();
    }
    // Called after the lock is released, as a window procedure may call back into functions that
    // take it. The shared pointer keeps the window alive meanwhile. Setting a bit that is already
    // set sends nothing.
    if (was != set) CallProcedure(*window, notify, notifyArg, 0);
    return was;
  }));
}

}  // namespace

// Takes no lock itself, so the caller must hold the domain's. One disabled or hidden ancestor is
// enough to refuse input.
bool TakesInput(const Window& window) {
  // Up through the parents of child windows; an owned popup (a dialog) stands alone.
  for (const Window* w = &window; w;) {
    if ((w->style & WS_DISABLED) || !(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) break;
    auto parent = LookupWindow(w->parent);
    // The local reference ends with this round, so w stays valid only because the locked registry
    // still holds the parent. A parent that is gone ends the walk, and the answer is true.
    w = parent.get();
  }
  return true;
}

LRESULT TextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hwnd);
  if (!window) return 0;
  switch (message) {
    case WM_SETTEXT:
      // A null pointer clears the text.
      window->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
      return TRUE;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(window->text.size());
    case WM_GETTEXT: {
      // At most wParam characters with the terminating NUL.
      if (!wParam || !lParam) return 0;
      // The check above keeps wParam - 1 from wrapping around. With the text "Window" and wParam
      // 5, n is 4: "Wind" and the NUL are written and 4 is returned.
      const size_t n = std::min<size_t>(window->text.size(), wParam - 1);
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      std::wmemcpy(out, window->text.c_str(), n);
      out[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    default:
      return 0;
  }
}

}  // namespace platform::messages

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  // The style bit means disabled, so the request is inverted, and the result tells whether the
  // window was disabled before.
  return ChangeStyle(hWnd, WS_DISABLED, !bEnable, WM_ENABLE, bEnable ? TRUE : FALSE);
}

BOOL IsWindowEnabled(HWND hWnd) {
  return Read(hWnd, FALSE, [](const Window& w) { return (w.style & WS_DISABLED) ? FALSE : TRUE; });
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  // Every command other than SW_HIDE simply makes the window visible; size and minimised state do
  // not change.
  const bool show = nCmdShow != SW_HIDE;
  return ChangeStyle(hWnd, WS_VISIBLE, show, WM_SHOWWINDOW, show ? TRUE : FALSE);
}

// A child counts as visible only if each window up to its top-level one is. A missing window gives
// FALSE without setting the last error, unlike the functions built on Read.
BOOL IsWindowVisible(HWND hWnd) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) return FALSE;
  for (; window; window = LookupWindow(window->parent)) {
    if (!(window->style & WS_VISIBLE)) return FALSE;
    if (!(window->style & WS_CHILD)) break;
  }
  return TRUE;
}

BOOL IsIconic(HWND hWnd) {
  return Read(hWnd, FALSE, [](const Window& w) { return (w.style & WS_MINIMIZE) ? TRUE : FALSE; });
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  // Checked first so that a missing window gets its own error. The text then goes through the
  // window's procedure, which may handle WM_SETTEXT in its own way.
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return static_cast<BOOL>(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // Leaves an empty string in the buffer if the window is gone or its procedure writes nothing.
  lpString[0] = L'\0';
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  if (!lpClassName || nMaxCount <= 0) return 0;
  return Read(hWnd, 0, [&](const Window& w) {
    // Room is kept for the NUL: a buffer of 4 receives at most 3 characters. The check above rules
    // out a count of zero.
    const size_t n = std::min<size_t>(w.className.size(), static_cast<size_t>(nMaxCount) - 1);
    std::wmemcpy(lpClassName, w.className.c_str(), n);
    lpClassName[n] = L'\0';
    return static_cast<int>(n);
  });
}

HWND GetParent(HWND hWnd) {
  // HWND_MESSAGE marks a message-only window and is no real parent, so it is reported as none.
  return Read(hWnd, static_cast<HWND>(nullptr), [](const Window& w) { return w.parent == HWND_MESSAGE ? nullptr : w.parent; });
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  DomainLock lock(Domain());
  if (!LookupWindow(hDlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The first child made with the id (handles grow with creation).
  HWND found = nullptr;
  // Looks at direct children only and does not depend on the map's order. If two children share an
  // id, the smaller handle wins.
  for (const auto& [h, w] : Reg().windows)
    if (w->parent == hDlg && w->id == nIDDlgItem && (!found || h < found)) found = h;
  if (!found) SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return found;
}

int GetDlgCtrlID(HWND hWnd) {
  return Read(hWnd, 0, [](const Window& w) { return static_cast<int>(w.id); });
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  // The lock was released when GetDlgItem returned, so the message is sent without it. A result of
  // 0 may be the item's own answer or mean that no item was found.
  return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int nMaxCount) {
  HWND item = GetDlgItem(hDlg, nIDDlgItem);
  if (!item) {
    // The caller can read the buffer as an empty string even when the item does not exist.
    if (lpString && nMaxCount > 0) lpString[0] = L'\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(item, lpString, nMaxCount));
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND item = GetDlgItem(hDlg, nIDButton);
  if (!item) return FALSE;
  // The reply is ignored: TRUE means the item exists, not that it accepted the check state.
  SendMessageW(item, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return static_cast<UINT>(SendDlgItemMessageW(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return static_cast<BOOL>(RunOnOwner(hWnd, [=]() -> LRESULT {
    DomainLock lock(Domain());
    auto window = LookupWindow(hWnd);
    if (!window) return FALSE;
    // Right and bottom are exclusive: a place of 10, 20 and a size of 100 by 50 are stored as 10,
    // 20, 110, 70. For a child these are relative to the parent. No message is sent about the
    // move.
    window->rect = RECT{X, Y, X + nWidth, Y + nHeight};
    return TRUE;
  }));
}

namespace {

// The offset of a window's client area on the screen: its parents' places added.
POINT ScreenOrigin(const Window& window) {
  POINT p{window.rect.left, window.rect.top};
  // Climbs while the window is a child. One at 5, 5 inside a child at 10, 20 of a top-level window
  // at 100, 100 gives 115, 125. If a parent is missing, the sum so far is the answer. Needs the
  // domain locked, as Read does for its callers.
  for (const Window* w = &window; w->style & WS_CHILD;) {
    auto parent = LookupWindow(w->parent);
    if (!parent) break;
    p.x += parent->rect.left;
    p.y += parent->rect.top;
    w = parent.get();
  }
  return p;
}

}  // namespace

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  return Read(hWnd, FALSE, [&](const Window& w) {
    // Only the corner is converted; the size comes from the window's own rectangle. A child stored
    // as 10, 20, 110, 70 under a parent at 100, 100 gives 110, 120, 210, 170.
    POINT o = ScreenOrigin(w);
    *lpRect = RECT{o.x, o.y, o.x + (w.rect.right - w.rect.left), o.y + (w.rect.bottom - w.rect.top)};
    return TRUE;
  });
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) return FALSE;
  // The client area is the full window size, with nothing taken off for borders or a caption. This
  // is why ScreenOrigin can serve as the client origin too.
  return Read(hWnd, FALSE, [&](const Window& w) {
    *lpRect = RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    return TRUE;
  });
}

BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  // Subtracts the same origin that ClientToScreen adds, so the two undo each other as long as no
  // window in the chain moves.
  return Read(hWnd, FALSE, [&](const Window& w) {
    POINT o = ScreenOrigin(w);
    lpPoint->x -= o.x;
    lpPoint->y -= o.y;
    return TRUE;
  });
}

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  return Read(hWnd, FALSE, [&](const Window& w) {
    POINT o = ScreenOrigin(w);
    lpPoint->x += o.x;
    lpPoint->y += o.y;
    return TRUE;
  });
}

LONG GetWindowLongW(HWND hWnd, int nIndex) {
  // Other indexes go to the pointer-sized function, and the cast keeps only the low 32 bits of its
  // result.
  if (nIndex != GWL_STYLE && nIndex != GWL_EXSTYLE) return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
  return Read(hWnd, LONG{0}, [&](const Window& w) {
    return static_cast<LONG>(nIndex == GWL_STYLE ? w.style : w.exStyle);
  });
}

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  if (nIndex != GWL_STYLE && nIndex != GWL_EXSTYLE)
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
  // The styles change directly on the calling thread under the lock. Unlike ChangeStyle, this does
  // not go to the owner thread or notify the window.
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  DWORD& field = nIndex == GWL_STYLE ? window->style : window->exStyle;
  // The previous value may itself be 0, so clearing the error lets the caller tell that from a
  // failure.
  SetLastError(0);
  return static_cast<LONG>(std::exchange(field, static_cast<DWORD>(dwNewLong)));
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Runs on the calling thread with no lock taken here, so the procedure is free to use the other
  // window functions.
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE, LPVOID) {
  platform::WindowParams params;
  // A class given as an atom is a number and not a string to read, so it becomes an empty name.
  params.className = lpClassName && !IS_INTRESOURCE(lpClassName) ? lpClassName : L"";
  params.text = lpWindowName ? lpWindowName : L"";
  params.style = dwStyle;
  params.exStyle = dwExStyle;
  params.parent = hWndParent;
  params.rect = RECT{X, Y, X + nWidth, Y + nHeight};
  // For a child window the menu argument carries the control id that GetDlgItem searches for; for
  // other windows it is not used.
  if (dwStyle & WS_CHILD) params.id = reinterpret_cast<LONG_PTR>(hMenu);
  return platform::CreateMessageWindow(params);
}

namespace {

// Invalidity is one flag for the whole window, so the rectangles passed by the callers play no
// part.
BOOL SetInvalid(HWND hWnd, bool invalid) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  window->invalid = invalid;
  // Wakes threads sleeping on the domain so that they look at the flag again.
  Domain().Changed();
  return TRUE;
}

}  // namespace

BOOL InvalidateRect(HWND hWnd, LPCRECT, BOOL) { return SetInvalid(hWnd, true); }
BOOL ValidateRect(HWND hWnd, LPCRECT) { return SetInvalid(hWnd, false); }

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  // A missing window and one with nothing to paint both give FALSE and an empty rectangle. Asking
  // does not clear the flag.
  if (!window || !window->invalid) {
    if (lpRect) *lpRect = RECT{};
    return FALSE;
  }
  if (lpRect) *lpRect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  // With nothing to paint, the call still succeeds for a window that exists.
  if (!GetUpdateRect(hWnd, nullptr, FALSE)) return IsWindow(hWnd);
  // Sent directly and with the lock released. The flag is not cleared here; ValidateRect does
  // that.
  SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}
