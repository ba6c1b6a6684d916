// The tests' view of the screen: where the shown windows are, a pointer
// click sent to a place in one of them and a picture of one, through a
// connection of the caller's own (Xlib connections are not shared between
// threads here).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <platform/ui_window.h>
#include <win/window.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "../../src/messages_internal.h"
#include "../../src/sync_internal.h"
#include "fltk_internal.h"

namespace platform::ui::fltk {
namespace {

// Keeps a registry of shown windows that the drawing thread fills and other threads read, then
// acts on those windows through X. Callers copy the X window id and places out under the mutex and
// let it go before any Xlib call, so slow server traffic does not hold up the drawing thread. Box
// tokens grow, so the last map entry is the newest box, the one PressBox and ScreenshotBox work
// on.
struct Screen {
  std::mutex m;
  std::map<HWND, unsigned long> dialogs;
  std::map<int, BoxOnScreen> boxes;
  int next = 1;
};
Screen& S() {
  static auto* s = new Screen;
  return *s;
}

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;
// Null when no display can be opened; unique_ptr then skips XCloseDisplay.
DisplayPtr Open() { return DisplayPtr(XOpenDisplay(nullptr), &XCloseDisplay); }

bool Click(unsigned long xid, int x, int y) {
  DisplayPtr d = Open();
  if (!d) return false;
  for (int type : {ButtonPress, ButtonRelease}) {
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = d.get();
    e.xbutton.window = xid;
    e.xbutton.root = DefaultRootWindow(d.get());
    e.xbutton.x = x;
    e.xbutton.y = y;
    e.xbutton.button = Button1;
    // As in a real click, the state is the one before the event: no button at the press, button 1
    // held at the release.
    e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    e.xbutton.same_screen = True;
    e.xbutton.time = CurrentTime;
    if (!XSendEvent(d.get(), xid, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e)) return false;
  }
  // Waits until the server has processed both events before the connection closes.
  XSync(d.get(), False);
  return true;
}

}  // namespace

void DialogOnScreen(HWND dialog, unsigned long xid) {
  std::lock_guard lock(S().m);
  S().dialogs[dialog] = xid;
}

void DialogOffScreen(HWND dialog) {
  std::lock_guard lock(S().m);
  S().dialogs.erase(dialog);
}

int BoxUp(BoxOnScreen box) {
  std::lock_guard lock(S().m);
  const int token = S().next++;
  S().boxes[token] = std::move(box);
  return token;
}

void BoxDown(int token) {
  std::lock_guard lock(S().m);
  S().boxes.erase(token);
}

}  // namespace platform::ui::fltk

namespace platform::ui::window {

using platform::ui::fltk::S;

// True means the click was sent, not that the dialog has handled it. False means the control or
// its dialog's window was not found, or X failed.
bool Press(HWND control) {
  HWND dialog = GetParent(control);
  // Once its thread answers, a shown dialog is on the screen (its loop runs).
  platform::messages::RunOnOwner(dialog, [] { return LRESULT{0}; });
  RECT r{};
  {
    // The domain lock and the registry mutex are taken one after the other, not nested.
    platform::sync::DomainLock lock(platform::messages::Domain());
    auto w = platform::messages::LookupWindow(control);
    if (!w) return false;
    r = w->rect;
  }
  unsigned long xid;
  {
    std::lock_guard lock(S().m);
    auto it = S().dialogs.find(dialog);
    if (it == S().dialogs.end()) return false;
    xid = it->second;
  }
  // The centre of the control: left 10 and right 90 give x = 50.
  return platform::ui::fltk::Click(xid, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

std::vector<ShownBox> Boxes() {
  std::lock_guard lock(S().m);
  std::vector<ShownBox> out;
  for (const auto& [token, b] : S().boxes) out.push_back(ShownBox{b.text, b.thread});
  return out;
}

bool PressBox(int buttonId) {
  // Stays 0 when the newest box has no such button, which makes the result false even if an older
  // box has one.
  unsigned long xid = 0;
  RECT r{};
  {
    std::lock_guard lock(S().m);
    if (S().boxes.empty()) return false;
    const auto& b = S().boxes.rbegin()->second;
    for (const auto& [id, place] : b.buttons)
      if (id == buttonId) {
        xid = b.xid;
        r = place;
      }
  }
  return xid && platform::ui::fltk::Click(xid, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

bool ScreenshotBox(const std::string& pngPath) {
  unsigned long xid;
  {
    std::lock_guard lock(S().m);
    if (S().boxes.empty()) return false;
    xid = S().boxes.rbegin()->second.xid;
  }
  auto d = platform::ui::fltk::Open();
  if (!d) return false;
  XWindowAttributes a{};
  // Mapped and drawn: FLTK draws a window at its next turn after the map.
  for (int i = 0; i < 200; ++i) {
    // Up to 200 tries 10 ms apart, about two seconds, since BoxUp may be called before the server
    // has mapped the window.
    if (XGetWindowAttributes(d.get(), xid, &a) && a.map_state == IsViewable) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Also catches a window that has gone: a starts zeroed, and 0 is IsUnmapped.
  if (a.map_state != IsViewable) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  XImage* img = XGetImage(d.get(), xid, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes,
                          ZPixmap);
  if (!img) return false;
  // Three bytes per pixel without row padding, the layout WritePng expects.
  std::vector<unsigned char> rgb(static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3);
  size_t i = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      // Mask, then shift by the mask's trailing zeros: with red_mask 0xFF0000, pixel 0x123456
      // gives 0x12. This relies on channels of 8 bits.
      rgb[i++] = static_cast<unsigned char>((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
      rgb[i++] = static_cast<unsigned char>((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
      rgb[i++] = static_cast<unsigned char>((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  // Frees the pixel data together with the structure.
  XDestroyImage(img);
  return platform::ui::fltk::WritePng(rgb.data(), a.width, a.height, pngPath);
}

}  // namespace platform::ui::window
