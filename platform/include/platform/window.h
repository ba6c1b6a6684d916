// Making windows. A window is a message target owned by the thread that made
// it; dialogs and controls build on the same record.
#pragma once
#include <win/messages.h>
#include <win/window.h>

#include <string>

namespace platform {

struct WindowParams {
  WNDPROC proc = nullptr;  // null: the class's procedure, else DefWindowProcW
  LONG_PTR userData = 0;   // GWLP_USERDATA
  LONG_PTR id = 0;         // GWLP_ID (a control's id)
  HWND parent = nullptr;
  std::wstring className{};  // a control class (win/window.h) or empty
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring text{};
  RECT rect{};
};

// A window owned by the calling thread; null with the last error set on failure.
HWND CreateMessageWindow(const WindowParams& params);

// The procedure of a control class; null for any other name.
WNDPROC ControlClassProc(const std::wstring& className);

// Input from a window back end (a click, a key): queued for the window's
// thread after its posted messages; dropped when it is taken while the
// window or a parent is disabled or hidden.
BOOL PostInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The class library's object for a window (its CWnd), null when none.
void* WindowObject(HWND hwnd);
void SetWindowObject(HWND hwnd, void* object);

}  // namespace platform
