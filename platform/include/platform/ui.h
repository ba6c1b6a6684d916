// The window back-end seam: where dialogs are shown and where a modal loop
// waits. Headless (the default) shows nothing and waits for messages; a real
// window back end presents the same window records and turns its events into
// input (platform::PostInput). Message boxes have their own seam
// (platform::msgbox::SetBackend).
#pragma once
#include <win/window.h>

namespace platform::ui {

class Backend {
 public:
  virtual ~Backend() = default;
  // On the dialog's thread, after WM_INITDIALOG and before its modal loop.
  virtual void ModalShown(HWND dlg, int templateId);
  virtual void ModalEnded(HWND dlg, int templateId) {
    (void)dlg;
    (void)templateId;
  }
  // A modal loop with nothing to do: until the thread has a message.
  virtual void Wait();
};

// Installs a back end for the process (null: headless); the previous one.
Backend* SetBackend(Backend* backend);
Backend& Current();
// Whether a back end was installed: the headless default shows nothing to a
// person, so a program asks before it waits in a modal loop.
bool IsInstalled();

// The program's choice, made once at its start: the real window (windows and
// message boxes) when it is built in and a display can be opened, else
// headless. ZEL_UI=headless keeps it headless (the test suites set it).
void ChooseBackend();

}  // namespace platform::ui
