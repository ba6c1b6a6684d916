// The back end a program starts with.
#include <platform/ui.h>
#include <platform/ui_window.h>

#include <cstdlib>
#include <cstring>

namespace platform::ui {

void ChooseBackend() {
  const char* mode = std::getenv("ZEL_UI");
  if (mode && std::strcmp(mode, "headless") == 0) return;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  window::Install();
}

}  // namespace platform::ui
