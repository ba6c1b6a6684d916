// Message boxes in FLTK windows. The drawing thread shows them; a box asked
// from another thread is handed to it (woken as for a post) and the caller
// waits for the answer. While a box is up its thread's messages are
// dispatched, as the system's box does, and other threads' boxes are shown
// over it.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <win/gdi.h>
#include <platform/window.h>
#include <win/messages.h>
#include <win/sync.h>
#include <win/user.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "../../src/messages_internal.h"
#include "fltk_internal.h"

namespace platform::ui::fltk {
namespace {

// Builds a modal box sized to its text, then alternates between dispatching thread messages and
// Turn until a button, key or close sets the Answer. A request from another thread goes from
// pending to taken to done, with each step made under W().m, and its caller polls for the result.
// Turn calls ServeBoxes, which calls ShowBox again, so boxes nest on the drawing thread's stack
// and an inner one must be answered before the outer loop goes on.
const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
    case IDTRYAGAIN: return "&Try Again";
    case IDCONTINUE: return "&Continue";
    default: return "?";
  }
}

// The answer of the close box and Escape: Cancel where there is one, OK for
// a lone OK, none for boxes that must be answered (Yes/No, Abort/Retry/Ignore).
int CloseAnswer(const std::vector<int>& buttons) {
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  if (buttons.size() == 1 && buttons[0] == IDOK) return IDOK;
  return 0;
}

// done is separate from id because 0 is a real result, given when WM_QUIT ends the box.
struct Answer {
  int id = 0;
  bool done = false;
};

class BoxWindow : public Fl_Double_Window {
 public:
  BoxWindow(int w, int h, Answer& answer, int enter, int close)
      : Fl_Double_Window(w, h), answer_(answer), enter_(enter), close_(close) {
    // Replaces FLTK's default window callback, which would hide the window without setting an
    // answer.
    callback([](Fl_Widget*, void* p) { static_cast<BoxWindow*>(p)->Close(); }, this);
  }
  int handle(int e) override {
    // FLTK sends FL_SHORTCUT when no widget used the key press, so Enter then picks the default
    // button.
    if (e == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      answer_ = Answer{enter_, true};
      return 1;
    }
    return Fl_Double_Window::handle(e);
  }

 private:
  void Close() {
    // With close_ at 0 the request is ignored and the box stays up.
    if (close_) answer_ = Answer{close_, true};
  }
  Answer& answer_;
  int enter_;
  int close_;
};

struct Pressed {
  Answer* answer;
  int id;
};

// Shared by the asking and the drawing thread. taken means it has left the queue and the asker
// must not show it; answer is valid once done is set.
struct Request {
  platform::msgbox::Box box;
  bool taken = false;
  bool done = false;
  int answer = 0;
};

struct Waiting {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Request>> pending;
};
Waiting& W() {
  static auto* w = new Waiting;
  return *w;
}

}  // namespace

int ShowBox(const platform::msgbox::Box& box) {
  const std::vector<int> buttons = platform::msgbox::ButtonsOf(box.type);
  if (buttons.empty()) return 0;
  // MB_DEFBUTTON2 (0x100) gives index 1. The limit covers a default past the end: MB_DEFBUTTON3 on
  // a lone OK gives 2, cut to 0.
  const size_t def = std::min<size_t>((box.type & MB_DEFMASK) >> 8, buttons.size() - 1);
  const std::string text = Utf8(box.text, true);
  const auto face = static_cast<Fl_Font>(FaceFor(box.text, false));
  constexpr int kSize = 12, kMargin = 14, kButtonW = 80, kButtonH = 24, kGap = 8;
  fl_font(face, kSize);
  // fl_measure reads tw as the wrap width, 360 pixels, and overwrites it with the measured width.
  // It uses the font set just above.
  int tw = 360, th = 0;
  fl_measure(text.c_str(), tw, th, 0);
  const int buttonsW = static_cast<int>(buttons.size()) * (kButtonW + kGap) - kGap;
  const int w = std::max(tw, buttonsW) + 2 * kMargin;
  // One 12-pixel line gives 14 + 12 + 14 + 24 + 14 = 78. kSize is the floor when the text is
  // empty.
  const int h = kMargin + std::max(th, kSize) + kMargin + kButtonH + kMargin;

  Answer answer;
  BoxWindow win(w, h, answer, buttons[def], CloseAnswer(buttons));
  win.copy_label(Utf8(box.caption, false).c_str());
  win.color(fl_rgb_color(GetRValue(GetSysColor(COLOR_3DFACE)), GetGValue(GetSysColor(COLOR_3DFACE)),
                         GetBValue(GetSysColor(COLOR_3DFACE))));
  // New widgets join the window until win.end(), and the window deletes them with itself.
  auto* label = new Fl_Box(kMargin, kMargin, w - 2 * kMargin, std::max(th, kSize));
  label->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT | FL_ALIGN_WRAP);
  label->labelfont(face);
  label->labelsize(kSize);
  label->copy_label(text.c_str());
  BoxOnScreen onScreen{box.text, GetCurrentThreadId(), 0, {}};
  std::vector<Pressed> pressed;
  // The callbacks keep pointers into this vector, so it must not reallocate while it is filled.
  pressed.reserve(buttons.size());
  // Right-aligned: two buttons take 2 * 88 - 8 = 168, so in a window 196 wide they start at 14 and
  // 102 and end at 182.
  int x = w - kMargin - buttonsW;
  for (size_t i = 0; i < buttons.size(); ++i, x += kButtonW + kGap) {
    auto* b = new Fl_Button(x, h - kMargin - kButtonH, kButtonW, kButtonH, ButtonText(buttons[i]));
    if (i == def) b->box(FL_BORDER_BOX);
    pressed.push_back(Pressed{&answer, buttons[i]});
    onScreen.buttons.push_back({buttons[i], RECT{x, h - kMargin - kButtonH, x + kButtonW, h - kMargin}});
    b->callback([](Fl_Widget*, void* p) {
      auto* press = static_cast<Pressed*>(p);
      *press->answer = Answer{press->id, true};
    }, &pressed.back());
  }
  win.end();
  win.set_modal();
  win.position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
  win.show();
  // The X window exists only after show().
  onScreen.xid = fl_xid(&win);
  const int token = BoxUp(std::move(onScreen));
  while (!answer.done) {
    MSG m;
    while (!answer.done && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The quit belongs to the thread's loop: asked for again there.
        PostQuitMessage(static_cast<int>(m.wParam));
        answer = Answer{0, true};
        break;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (!answer.done) Turn();
  }
  BoxDown(token);
  win.hide();
  // Sends the hide to the X server now, as this loop makes no further turn.
  Fl::flush();
  return answer.id;
}

void ServeBoxes() {
  for (;;) {
    std::shared_ptr<Request> r;
    {
      std::lock_guard lock(W().m);
      if (W().pending.empty()) return;
      r = W().pending.front();
      W().pending.pop_front();
      r->taken = true;
    }
    // Shown without the lock: the box's own turns call ServeBoxes again, and W().m is not
    // recursive.
    const int a = ShowBox(r->box);
    {
      std::lock_guard lock(W().m);
      r->answer = a;
      r->done = true;
    }
    // All askers share one condition variable, and each tests its own request.
    W().cv.notify_all();
  }
}

int MessageBox(const platform::msgbox::Box& box) {
  // Succeeds when no thread draws, or when this one already does and the box nests.
  if (Claim()) {
    const int a = ShowBox(box);
    Release();
    return a;
  }
  auto r = std::make_shared<Request>(Request{box});
  {
    std::lock_guard lock(W().m);
    W().pending.push_back(r);
  }
  WakeDrawing();
  auto own = platform::messages::CurrentQueue();
  for (;;) {
    {
      std::unique_lock lock(W().m);
      // While the request is still queued, the 20 ms limit lets this thread handle messages sent
      // to it, on which the drawing thread may be waiting, and retry Claim.
      W().cv.wait_for(lock, std::chrono::milliseconds(20), [&] { return r->done; });
      if (r->done) return r->answer;
      if (r->taken) continue;
    }
    platform::messages::DeliverSentMessages(*own);
    // The drawing thread may have gone without showing it: this one does.
    if (!Claim()) continue;
    bool mine;
    {
      std::lock_guard lock(W().m);
      // Checked again because the drawing thread may have taken the request before Claim
      // succeeded; the next pass then picks up its answer.
      mine = !r->taken;
      if (mine) std::erase(W().pending, r);
    }
    const int a = mine ? ShowBox(r->box) : 0;
    Release();
    if (mine) return a;
  }
}

}  // namespace platform::ui::fltk
