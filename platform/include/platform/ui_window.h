// The real window back end (FLTK on X11): dialogs and message boxes drawn
// from the same window records as headless, its events turned into input on
// the dialog's thread. One thread at a time draws: the one in a modal loop;
// a message box asked from another thread is shown by it while the caller
// waits.
#pragma once
#include <win/types.h>

#include <string>
#include <vector>

namespace platform::ui::window {

// Whether the build has the real window.
bool BuiltIn();

// Opens the display (DISPLAY) and installs the window and message-box back
// ends; false (nothing changed) when it is not built in or no display opens.
bool Install();

// Saves what the shown dialog looks like as a PNG file; false when the
// dialog is not shown by this back end or the file cannot be written. Any
// thread may ask; the drawing thread takes the picture.
bool Screenshot(HWND dialog, const std::string& pngPath);

}  // namespace platform::ui::window

// For tests, as a user acts on the screen: a pointer click on a control's
// place in its dialog, the boxes shown now, a click on a box's button and a
// picture of the newest box. False (empty) when there is no such thing.
namespace platform::ui::window {

bool Press(HWND control);
struct ShownBox {
  std::wstring text;
  DWORD thread = 0;  // the thread that shows it
};
std::vector<ShownBox> Boxes();
bool PressBox(int buttonId);
bool ScreenshotBox(const std::string& pngPath);

}  // namespace platform::ui::window
