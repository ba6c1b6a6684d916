// Making windows. A window is a message target owned by the thread that made
// it; dialogs and controls build on the same record.
#pragma once
#include <win/messages.h>

namespace platform {

struct WindowParams {
  WNDPROC proc = nullptr;  // null: DefWindowProcW
  LONG_PTR userData = 0;   // GWLP_USERDATA
  LONG_PTR id = 0;         // GWLP_ID (a control's id)
  HWND parent = nullptr;
};

// A window owned by the calling thread; null with the last error set on failure.
HWND CreateMessageWindow(const WindowParams& params);

}  // namespace platform
