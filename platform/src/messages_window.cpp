// Window records: made by a back end for the calling thread, addressed by
// handle from any thread, destroyed by their owner.
#include <platform/window.h>
#include <win/gdi.h>
#include <win/sync.h>

#include <algorithm>

#include "messages_internal.h"
#include "sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace platform {

// The calling thread becomes the owner, through its queue and thread id. No message is sent to the
// new procedure from here, and the handle resolves for other threads once the lock is released.
HWND CreateMessageWindow(const WindowParams& params) {
  auto own = CurrentQueue();
  DomainLock lock(Domain());
  // HWND_MESSAGE is a marker without a record, so it skips the lookup. A parent owned by another
  // thread is accepted.
  if (params.parent && params.parent != HWND_MESSAGE && !LookupWindow(params.parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Registry& reg = Reg();
  // Handles are never reused, so a stale one names nothing.
  auto hwnd = reinterpret_cast<HWND>(reg.nextHandle);
  // Handles only grow (0x10010, 0x10012, ...), so a lower handle means an older window.
  // DestroyWindow's sort and the choice of the next WM_PAINT rely on this.
  reg.nextHandle += 2;
  WNDPROC proc = params.proc ? params.proc : ControlClassProc(params.className);
  // The values are positional and must follow the order of Window's first seven fields.
  auto window = std::make_shared<Window>(Window{hwnd, own->tid, own, proc, params.userData, params.id, params.parent});
  window->kind = ControlKind(params.className);
  window->className = params.className;
  window->style = params.style;
  window->exStyle = params.exStyle;
  window->text = params.text;
  window->rect = params.rect;
  reg.windows[hwnd] = window;
  return hwnd;
}

void* WindowObject(HWND hwnd) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hwnd);
  return window ? window->object : nullptr;
}

// An unknown handle is ignored without setting an error. The record keeps the bare pointer and
// never frees it.
void SetWindowObject(HWND hwnd, void* object) {
  DomainLock lock(Domain());
  if (auto window = LookupWindow(hwnd)) window->object = object;
}

}  // namespace platform

BOOL IsWindow(HWND hWnd) {
  DomainLock lock(Domain());
  return LookupWindow(hWnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
  return window->ownerTid;
}

namespace {

// The pointer returned leads into the record itself, so use it only under the lock. Null means an
// index with no field here, which callers turn into ERROR_INVALID_INDEX.
LONG_PTR* Field(Window& window, int index) {
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR*>(&window.proc);
    case GWLP_ID:
      return &window.id;
    case GWLP_USERDATA:
      return &window.userData;
    default:
      return nullptr;
  }
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR* field = Field(*window, nIndex);
  if (!field) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return *field;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  DomainLock lock(Domain());
  auto window = LookupWindow(hWnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR* field = Field(*window, nIndex);
  if (!field) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  // The previous value is 0 for a field that held 0; the last error tells it apart.
  SetLastError(0);
  // Read and write share one lock, so threads replacing a procedure at once each get back the one
  // they displaced. CallProcedure reads the field per call, so a call already running finishes in
  // the old procedure.
  LONG_PTR old = *field;
  *field = dwNewLong;
  return old;
}

// The lock is dropped while procedures run, since they may call back into functions that take it.
// The record stays registered until the last step, so handlers can still use the handle.
BOOL DestroyWindow(HWND hWnd) {
  auto own = CurrentQueue();
  std::shared_ptr<Window> window;
  std::vector<HWND> children;
  {
    DomainLock lock(Domain());
    window = LookupWindow(hWnd);
    if (!window) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (window->queue != own) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler that destroys its own window again ends here, so the teardown runs once.
    if (window->destroying) return TRUE;
    window->destroying = true;
    // Handles are copied because the procedures called later may change the map. Only direct
    // children on this thread are taken; the recursion reaches deeper ones.
    for (const auto& [h, w] : Reg().windows)
      if (w->parent == hWnd && w->queue == own) children.push_back(h);
  }
  // The window hears of its end first, then its children end, then it goes.
  CallProcedure(*window, WM_DESTROY, 0, 0);
  // The map has no order; sorting ends the children oldest first.
  std::sort(children.begin(), children.end());
  // A child already destroyed by a WM_DESTROY handler just fails its lookup.
  for (HWND child : children) DestroyWindow(child);
  CallProcedure(*window, WM_NCDESTROY, 0, 0);
  DomainLock lock(Domain());
  RemoveWindowLocked(window);
  return TRUE;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return platform::messages::TextMessage(hWnd, Msg, wParam, lParam);
    case WM_SETFONT: {
      DomainLock lock(Domain());
      if (auto window = LookupWindow(hWnd)) window->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_PAINT:
      // Until the window is validated, the message loop would hand out WM_PAINT again and again.
      ValidateRect(hWnd, nullptr);
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // The system's colours: window colours for an edit, the face colour for the rest.
      const bool edit = Msg == WM_CTLCOLOREDIT || Msg == WM_CTLCOLORLISTBOX;
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(edit ? COLOR_WINDOW : COLOR_3DFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(edit ? COLOR_WINDOW : COLOR_3DFACE));
    }
    case WM_SETICON:
    case WM_GETICON: {
      DomainLock lock(Domain());
      auto window = LookupWindow(hWnd);
      if (!window) return 0;
      auto old = reinterpret_cast<LRESULT>(window->icon);
      // wParam is not looked at, so big and small icons share one slot.
      if (Msg == WM_SETICON) window->icon = reinterpret_cast<HICON>(lParam);
      return old;
    }
    case WM_SYSCOMMAND:
      // The low four bits are masked off: 0xF063 becomes 0xF060, SC_CLOSE. Sending WM_CLOSE lets
      // the window's procedure decline to close.
      if ((wParam & 0xFFF0u) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_GETFONT: {
      DomainLock lock(Domain());
      auto window = LookupWindow(hWnd);
      return window ? reinterpret_cast<LRESULT>(window->font) : 0;
    }
    default:
      return 0;
  }
}
