// Window records: made by a back end for the calling thread, addressed by
// handle from any thread, destroyed by their owner.
#include <platform/window.h>
#include <win/sync.h>

#include "messages_internal.h"
#include "sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace platform {

// The parent may be null, HWND_MESSAGE or a window that still exists. The new window is tied to
// the calling thread's queue, and DestroyWindow later compares that queue to decide who may
// destroy it.
HWND CreateMessageWindow(const WindowParams& params) {
  auto own = CurrentQueue();
  DomainLock lock(Domain());
  if (params.parent && params.parent != HWND_MESSAGE && !LookupWindow(params.parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Registry& reg = Reg();
  // Handles are never reused, so a stale one names nothing.
  auto hwnd = reinterpret_cast<HWND>(reg.nextHandle);
  // Advanced under the domain lock, so two threads creating windows at once cannot get the same
  // handle.
  reg.nextHandle += 2;
  reg.windows[hwnd] =
      std::make_shared<Window>(Window{hwnd, own->tid, own, params.proc, params.userData, params.id, params.parent});
  return hwnd;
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
  // Windows are found only in this process's own registry, so the owner's process id is the
  // caller's.
  if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
  return window->ownerTid;
}

namespace {

// Returns the address of the field inside the record, so the caller must hold the domain lock
// while using it. Null means an index with no field here, which both callers report as
// ERROR_INVALID_INDEX.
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
  // Read and store happen under one lock, so no other caller of these functions can change the
  // field in between.
  LONG_PTR old = *field;
  *field = dwNewLong;
  return old;
}

// Runs in three steps: mark the window under the lock, call its procedure without the lock, then
// take the lock again to remove the record. The shared pointer keeps the record alive throughout.
BOOL DestroyWindow(HWND hWnd) {
  auto own = CurrentQueue();
  std::shared_ptr<Window> window;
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
    // A procedure that calls DestroyWindow again while handling WM_DESTROY ends here, so the two
    // messages are sent once and there is no endless recursion.
    if (window->destroying) return TRUE;
    window->destroying = true;
  }
  // The lock is released by now, because the procedure may call window functions that take it
  // themselves.
  CallProcedure(*window, WM_DESTROY, 0, 0);
  CallProcedure(*window, WM_NCDESTROY, 0, 0);
  DomainLock lock(Domain());
  RemoveWindowLocked(window);
  return TRUE;
}

// WM_CLOSE destroys the window only if the procedure passes it on to here; other messages just
// give 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
  if (Msg == WM_CLOSE) DestroyWindow(hWnd);
  return 0;
}
