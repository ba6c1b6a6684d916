// The headless front end's driver for tests: acts on a dialog as a user
// would (clicks and keys go in as input, so a hidden or disabled control
// takes none) and reads every control's state. Any thread may use it; a
// password edit's text is read masked.
#pragma once
#include <win/gdi.h>
#include <win/window.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::ui {

// The UI thread of a test: runs `body` (an application's InitInstance, a
// dialog's DoModal) on a thread of its own, which has its message queue
// before the constructor returns; the destructor waits for its end.
class UiThread {
 public:
  explicit UiThread(std::function<void()> body);
  ~UiThread();
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;
  DWORD Tid() const { return tid_; }
  // Waits (platform clock) for the body's end; false at the time-out.
  bool Join(DWORD timeoutMs);

 private:
  HANDLE thread_ = nullptr;
  DWORD tid_ = 0;
  std::function<void()> body_;
  HANDLE queued_ = nullptr;
};

class Driver {
 public:
  explicit Driver(HWND dialog) : dlg_(dialog) {}

  // A shown dialog window with this caption (any dialog when empty), waited
  // for on the platform clock; null at the time-out.
  static HWND WaitForDialog(const std::wstring& caption, DWORD timeoutMs);
  HWND Dialog() const { return dlg_; }
  HWND Item(int id) const;

  void Click(int id);
  void Key(UINT vk);
  void CloseBox();
  // The user picks an item: the selection, then CBN_SELCHANGE to the dialog.
  void SelectCombo(int id, int index);
  // The user types the text: the text, then EN_CHANGE to the dialog.
  void SetEditText(int id, const std::wstring& text);
  // Paints the control now (its WM_CTLCOLOR* or WM_DRAWITEM goes to the dialog).
  void Paint(int id);

  std::wstring Title() const;
  // What the control shows: a password edit's text as one '*' per character.
  std::wstring Text(int id) const;
  bool Enabled(int id) const;
  bool Visible(int id) const;
  RECT Rect(int id) const;  // in the dialog's client coordinates
  DWORD Style(int id) const;
  UINT Check(int id) const;
  std::vector<std::wstring> ComboItems(int id) const;
  int ComboSel(int id) const;
  int ProgressPos(int id) const;
  LOGFONTW Font(int id) const;
  struct Colors {
    COLORREF text = CLR_INVALID;
    COLORREF back = CLR_INVALID;
  };
  // The colours of the control's last painting (painted first when it has none).
  Colors ColorsOf(int id);

  // Evaluates the predicate on the dialog's thread between its messages until
  // it holds or the time-out (platform clock) passes.
  bool WaitFor(const std::function<bool()>& predicate, DWORD timeoutMs) const;

 private:
  HWND dlg_;
};

}  // namespace platform::ui
