// The headless window back end: nothing is shown; a modal dialog is handed
// to the message-box script (its rules fill and press it), and a modal loop
// waits for its thread's next message.
#include <platform/msgbox.h>
#include <platform/ui.h>
#include <win/messages.h>

#include <atomic>

namespace platform::ui {
namespace {
Backend g_headless;
std::atomic<Backend*> g_current{nullptr};
}  // namespace

void Backend::ModalShown(HWND dlg, int templateId) { platform::msgbox::ModalDialogShown(dlg, templateId); }

void Backend::Wait() { WaitMessage(); }

Backend* SetBackend(Backend* backend) { return g_current.exchange(backend); }

bool IsInstalled() { return g_current.load() != nullptr; }

Backend& Current() {
  Backend* b = g_current.load();
  return b ? *b : g_headless;
}

}  // namespace platform::ui
