// A build without FLTK: the real window is not there.
#include <platform/ui_window.h>

namespace platform::ui::window {

bool BuiltIn() { return false; }
bool Install() { return false; }
bool Screenshot(HWND, const std::string&) { return false; }

}  // namespace platform::ui::window

namespace platform::ui::window {

bool Press(HWND) { return false; }
std::vector<ShownBox> Boxes() { return {}; }
bool PressBox(int) { return false; }
bool ScreenshotBox(const std::string&) { return false; }

}  // namespace platform::ui::window
