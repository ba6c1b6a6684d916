// The FLTK window back end: a modal dialog's records drawn as FLTK widgets
// (kept up to date with them at every idle turn), its widgets' callbacks
// turned into input on the dialog's thread, and the idle wait in FLTK's
// event wait, woken by posts from other threads.
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <platform/ui.h>
#include <platform/window.h>
#include <platform/ui_window.h>
#include <win/dialog.h>
#include <win/gdi.h>
#include <win/messages.h>
#include <win/sync.h>
#include <win/text.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "../../src/messages_internal.h"
#include "../../src/sync_internal.h"
#include "fltk_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace platform::ui::fltk {
namespace {

constexpr Fl_Font kCjkFace = FL_FREE_FONT;
constexpr Fl_Font kCjkBoldFace = FL_FREE_FONT + 1;

// Who draws: guarded by its own mutex; FLTK's lock is held by that thread.
struct Drawing {
  std::mutex m;
  // Changed under m; a thread asking whether it draws reads it without.
  std::atomic<DWORD> tid{0};
  int depth = 0;
};
Drawing& D() {
  static Drawing* d = new Drawing;
  return *d;
}

Fl_Color ToFl(COLORREF c) { return fl_rgb_color(GetRValue(c), GetGValue(c), GetBValue(c)); }

// What the back end draws of a window record, read under the lock.
struct State {
  Kind kind = Kind::kPlain;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring text;
  RECT rect{};
  HFONT font = nullptr;
  std::vector<std::wstring> items;
  int curSel = -1;
  UINT check = 0;
  int lo = 0, hi = 100, pos = 0;
};

bool Read(HWND h, State& s) {
  DomainLock lock(Domain());
  auto w = LookupWindow(h);
  if (!w) return false;
  s = State{w->kind, w->style, w->exStyle, w->text, w->rect, w->font, w->items, w->curSel, w->check,
            w->rangeMin, w->rangeMax, w->pos};
  return true;
}

struct Control {
  HWND hwnd = nullptr;
  HWND dlg = nullptr;
  Fl_Widget* widget = nullptr;
  State last{};
  bool first = true;
  COLORREF fg = CLR_INVALID;
  COLORREF bg = CLR_INVALID;
  COLORREF textBg = CLR_INVALID;
  std::wstring drawn;  // an owner-drawn button's text
};

// The dialog's window: Enter and Escape go to the dialog manager, the close
// box to the dialog, as the system's would.
class DialogWindow : public Fl_Double_Window {
 public:
  DialogWindow(HWND dlg, int w, int h) : Fl_Double_Window(w, h), dlg_(dlg) {
    callback([](Fl_Widget*, void* p) {
      auto* self = static_cast<DialogWindow*>(p);
      if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape)
        PostInput(self->dlg_, WM_KEYDOWN, VK_ESCAPE, 0);
      else
        PostInput(self->dlg_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }, this);
  }
  int handle(int e) override {
    if (e == FL_SHORTCUT && (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      PostInput(dlg_, WM_KEYDOWN, VK_RETURN, 0);
      return 1;
    }
    return Fl_Double_Window::handle(e);
  }

 private:
  HWND dlg_;
};

// A static: its parent's brush fills it, and the text colour's background
// (the DC's, when opaque) lies behind the text only, as the system draws it.
class StaticBox : public Fl_Box {
 public:
  using Fl_Box::Fl_Box;
  void TextBack(bool on, Fl_Color c) {
    textBack_ = on;
    back_ = c;
  }
  void draw() override {
    draw_box();
    if (textBack_ && label() && *label()) {
      int tw = w() - 2 * Fl::box_dx(box()) - 4, th = 0;
      measure_label(tw, th);
      tw = std::min(tw, w() - 2 * Fl::box_dx(box()));
      int tx = x() + Fl::box_dx(box());
      if (!(align() & (FL_ALIGN_LEFT | FL_ALIGN_RIGHT))) tx = x() + (w() - tw) / 2;
      else if (align() & FL_ALIGN_RIGHT) tx = x() + w() - Fl::box_dx(box()) - tw;
      fl_push_clip(x(), y(), w(), h());
      fl_color(back_);
      fl_rectf(tx, y() + Fl::box_dy(box()), tw, std::min(th, h() - 2 * Fl::box_dy(box())));
      fl_pop_clip();
    }
    draw_label();
  }

 private:
  bool textBack_ = false;
  Fl_Color back_ = FL_BACKGROUND_COLOR;
};

struct DialogView {
  HWND dlg = nullptr;
  std::unique_ptr<DialogWindow> window;
  std::vector<std::unique_ptr<Control>> controls;
  std::string title;
};

// The shown dialogs, by handle; only the drawing thread touches them.
std::map<HWND, std::unique_ptr<DialogView>>& Views() {
  static auto* v = new std::map<HWND, std::unique_ptr<DialogView>>;
  return *v;
}

void Clicked(Fl_Widget*, void* p) {
  auto* c = static_cast<Control*>(p);
  PostInput(c->hwnd, WM_LBUTTONDOWN, 0, 0);
  PostInput(c->hwnd, WM_LBUTTONUP, 0, 0);
}

// The user's change of a selection or a text: the record, then the
// notification, as the system's controls make it.
void Picked(Fl_Widget* w, void* p) {
  auto* c = static_cast<Control*>(p);
  SendMessageW(c->hwnd, CB_SETCURSEL, static_cast<WPARAM>(static_cast<Fl_Choice*>(w)->value()), 0);
  SendMessageW(c->dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c->hwnd), CBN_SELCHANGE), reinterpret_cast<LPARAM>(c->hwnd));
}

void Typed(Fl_Widget* w, void* p) {
  auto* c = static_cast<Control*>(p);
  std::wstring text = win::AnsiToWide(static_cast<Fl_Input*>(w)->value());
  if (c->last.style & ES_MULTILINE) {
    std::wstring crlf;
    for (wchar_t ch : text) {
      if (ch == L'\n') crlf += L'\r';
      crlf += ch;
    }
    text = crlf;
  }
  SetWindowTextW(c->hwnd, text.c_str());
  SendMessageW(c->dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c->hwnd), EN_CHANGE), reinterpret_cast<LPARAM>(c->hwnd));
}

Fl_Widget* MakeWidget(Control& c, const State& s) {
  const RECT& r = s.rect;
  const int x = r.left, y = r.top, w = std::max<LONG>(1, r.right - r.left), h = std::max<LONG>(1, r.bottom - r.top);
  Fl_Widget* widget = nullptr;
  switch (s.kind) {
    case Kind::kButton: {
      const DWORD type = s.style & BS_TYPEMASK;
      if (type == BS_GROUPBOX) {
        auto* box = new Fl_Box(FL_ENGRAVED_FRAME, x, y + 4, w, h - 4, nullptr);
        box->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
        widget = box;
        break;
      }
      Fl_Button* b;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
        b = new Fl_Round_Button(x, y, w, h);
      else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE)
        b = new Fl_Check_Button(x, y, w, h);
      else
        b = new Fl_Button(x, y, w, h);
      if (type == BS_DEFPUSHBUTTON) b->box(FL_BORDER_BOX);
      b->callback(Clicked, &c);
      widget = b;
      break;
    }
    case Kind::kStatic: {
      auto* box = new StaticBox(x, y, w, h);
      box->box((s.exStyle & WS_EX_CLIENTEDGE) ? FL_DOWN_BOX : FL_FLAT_BOX);
      const DWORD ss = s.style & 0x1Fu;
      Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_TOP | FL_ALIGN_CLIP | FL_ALIGN_WRAP;
      if (ss == SS_RIGHT) align |= FL_ALIGN_RIGHT;
      else if (ss != SS_CENTER) align |= FL_ALIGN_LEFT;
      box->align(align);
      widget = box;
      break;
    }
    case Kind::kEdit: {
      Fl_Input* in;
      const bool multi = (s.style & ES_MULTILINE) != 0;
      if (s.style & ES_PASSWORD) in = new Fl_Secret_Input(x, y, w, h);
      else if (s.style & ES_READONLY) in = multi ? new Fl_Multiline_Output(x, y, w, h) : new Fl_Output(x, y, w, h);
      else in = multi ? new Fl_Multiline_Input(x, y, w, h) : new Fl_Input(x, y, w, h);
      in->box((s.style & WS_BORDER) || (s.exStyle & WS_EX_CLIENTEDGE) ? FL_DOWN_BOX : FL_FLAT_BOX);
      in->when(FL_WHEN_CHANGED);
      in->callback(Typed, &c);
      widget = in;
      break;
    }
    case Kind::kCombo: {
      auto* ch = new Fl_Choice(x, y, w, std::min(h, 22));
      ch->callback(Picked, &c);
      widget = ch;
      break;
    }
    case Kind::kProgress: {
      auto* p = new Fl_Progress(x, y, w, h);
      p->color(FL_WHITE);
      p->selection_color(fl_rgb_color(6, 176, 37));
      widget = p;
      break;
    }
    case Kind::kPlain:
      break;
  }
  return widget;
}

void SetFace(Fl_Widget* w, Kind kind, HFONT font, const std::wstring& text) {
  LOGFONTW lf{};
  if (font) GetObjectW(font, sizeof lf, &lf);
  const bool bold = lf.lfWeight >= FW_BOLD;
  const int size = lf.lfHeight ? std::abs(static_cast<int>(lf.lfHeight)) : 11;
  const auto face = static_cast<Fl_Font>(FaceFor(text, bold));
  w->labelfont(face);
  w->labelsize(size);
  if (kind == Kind::kEdit) {
    static_cast<Fl_Input*>(w)->textfont(face);
    static_cast<Fl_Input*>(w)->textsize(size);
  } else if (kind == Kind::kCombo) {
    static_cast<Fl_Choice*>(w)->textfont(face);
    static_cast<Fl_Choice*>(w)->textsize(size);
  }
}

// The colours of the control's last painting (the parent's WM_CTLCOLOR*
// answer, or an owner-drawn button's own drawing).
void TakeColours(Control& c, const State& s) {
  COLORREF fg = CLR_INVALID, bg = CLR_INVALID, textBg = CLR_INVALID;
  bool opaque = true;
  std::wstring drawn;
  for (const auto& call : gdi::LastPainting(c.hwnd)) {
    if (call.op == "textcolor") fg = call.color;
    if (call.op == "fill") bg = call.color;
    if (call.op == "bkcolor") textBg = call.color;
    if (call.op == "bkmode") opaque = call.value != TRANSPARENT;
    if (call.op == "text") drawn = call.text;
  }
  if (!opaque) textBg = CLR_INVALID;
  if (fg == c.fg && bg == c.bg && textBg == c.textBg && drawn == c.drawn) return;
  c.fg = fg;
  c.bg = bg;
  c.textBg = textBg;
  c.drawn = drawn;
  const DWORD type = s.style & BS_TYPEMASK;
  const bool owner = s.kind == Kind::kButton && type == BS_OWNERDRAW;
  // The system draws push buttons and their kin in its own colours.
  if (s.kind == Kind::kButton && !owner) return;
  if (fg != CLR_INVALID) {
    c.widget->labelcolor(ToFl(fg));
    if (s.kind == Kind::kEdit) static_cast<Fl_Input*>(c.widget)->textcolor(ToFl(fg));
  }
  if (bg != CLR_INVALID) c.widget->color(ToFl(bg));
  if (s.kind == Kind::kStatic)
    static_cast<StaticBox*>(c.widget)->TextBack(textBg != CLR_INVALID && textBg != bg, ToFl(textBg));
  else if (s.kind == Kind::kEdit && bg == CLR_INVALID && textBg != CLR_INVALID)
    c.widget->color(ToFl(textBg));
  if (owner) {
    c.widget->copy_label(Utf8(drawn, true).c_str());
    c.widget->box(FL_FLAT_BOX);
  }
  c.widget->redraw();
}

void Repaint(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  UpdateWindow(h);
}

void Sync(Control& c) {
  State s;
  if (!Read(c.hwnd, s) || !c.widget) return;
  Fl_Widget* w = c.widget;
  const State& was = c.last;
  const bool textChanged = c.first || s.text != was.text;
  if (c.first || s.font != was.font || textChanged) SetFace(w, s.kind, s.font, s.text);
  if (c.first || s.rect.left != was.rect.left || s.rect.top != was.rect.top || s.rect.right != was.rect.right ||
      s.rect.bottom != was.rect.bottom) {
    if (!c.first) w->resize(s.rect.left, s.rect.top, s.rect.right - s.rect.left, s.rect.bottom - s.rect.top);
  }
  const bool visible = (s.style & WS_VISIBLE) != 0;
  if (visible != (w->visible() != 0)) visible ? w->show() : w->hide();
  const bool enabled = !(s.style & WS_DISABLED);
  if (enabled != (w->active() != 0)) enabled ? w->activate() : w->deactivate();
  switch (s.kind) {
    case Kind::kButton:
    case Kind::kStatic:
      // An icon static's text names its icon, which is not drawn here.
      if (textChanged && !(s.kind == Kind::kStatic && (s.style & 0x1Fu) == SS_ICON))
        w->copy_label(Utf8(s.text, true).c_str());
      if (s.kind == Kind::kButton && (s.style & BS_TYPEMASK) != BS_GROUPBOX) {
        auto* b = static_cast<Fl_Button*>(w);
        if (b->value() != (s.check == BST_CHECKED ? 1 : 0)) b->value(s.check == BST_CHECKED);
      }
      break;
    case Kind::kEdit: {
      auto* in = static_cast<Fl_Input*>(w);
      const std::string text = Utf8(s.text, false);
      if (text != in->value()) in->value(text.c_str());
      break;
    }
    case Kind::kCombo: {
      auto* ch = static_cast<Fl_Choice*>(w);
      if (c.first || s.items != was.items) {
        ch->clear();
        // Placeholders first: add() reads '/' and '&' in a label, replace() does not.
        for (size_t i = 0; i < s.items.size(); ++i) ch->add(std::to_string(i).c_str());
        for (size_t i = 0; i < s.items.size(); ++i) {
          // A menu's '&' marks a shortcut; the list shows it as it is.
          std::string item;
          for (char k : Utf8(s.items[i], false)) item += k == '&' ? std::string("&&") : std::string(1, k);
          ch->replace(static_cast<int>(i), item.c_str());
        }
      }
      if (ch->value() != s.curSel) {
        if (s.curSel >= 0 && s.curSel < ch->size()) ch->value(s.curSel);
        else ch->value(static_cast<const Fl_Menu_Item*>(nullptr));
      }
      break;
    }
    case Kind::kProgress: {
      auto* p = static_cast<Fl_Progress*>(w);
      p->minimum(static_cast<float>(s.lo));
      p->maximum(static_cast<float>(s.hi));
      if (p->value() != static_cast<float>(s.pos)) p->value(static_cast<float>(s.pos));
      break;
    }
    case Kind::kPlain:
      break;
  }
  // A control that shows something new is painted again, as the system does,
  // so the parent's colours for it are asked again.
  if (textChanged && s.kind != Kind::kProgress) Repaint(c.hwnd);
  TakeColours(c, s);
  if (textChanged || s.style != was.style || s.check != was.check) w->redraw();
  c.last = std::move(s);
  c.first = false;
}

void SyncView(DialogView& v) {
  std::wstring title;
  {
    DomainLock lock(Domain());
    auto w = LookupWindow(v.dlg);
    if (!w) return;
    title = w->text;
  }
  const std::string t = Utf8(title, false);
  if (t != v.title) {
    v.title = t;
    v.window->copy_label(t.c_str());
  }
  for (auto& c : v.controls) Sync(*c);
}

void Show(HWND dlg) {
  State ds;
  if (!Read(dlg, ds)) return;
  auto v = std::make_unique<DialogView>();
  v->dlg = dlg;
  const int w = std::max<LONG>(1, ds.rect.right - ds.rect.left), h = std::max<LONG>(1, ds.rect.bottom - ds.rect.top);
  v->window = std::make_unique<DialogWindow>(dlg, w, h);
  v->window->color(ToFl(GetSysColor(COLOR_3DFACE)));
  std::vector<HWND> children;
  {
    DomainLock lock(Domain());
    for (const auto& [hc, wc] : Reg().windows)
      if (wc->parent == dlg) children.push_back(hc);
  }
  // Creation order is the template's order (handles grow).
  std::sort(children.begin(), children.end());
  for (HWND hc : children) {
    State s;
    if (!Read(hc, s)) continue;
    auto c = std::make_unique<Control>();
    c->hwnd = hc;
    c->dlg = dlg;
    c->widget = MakeWidget(*c, s);
    if (c->widget) c->widget->color(ToFl(GetSysColor(s.kind == Kind::kEdit ? COLOR_WINDOW : COLOR_3DFACE)));
    v->controls.push_back(std::move(c));
  }
  v->window->end();
  v->window->position((Fl::w() - w) / 2, (Fl::h() - h) / 2);
  // A dialog over another one takes the input from it, as a modal one does.
  if (!Views().empty()) v->window->set_modal();
  SyncView(*v);
  v->window->show();
  Fl::flush();
  DialogOnScreen(dlg, fl_xid(v->window.get()));
  Views()[dlg] = std::move(v);
}

bool Hide(HWND dlg) {
  auto it = Views().find(dlg);
  if (it == Views().end()) return false;
  DialogOffScreen(dlg);
  it->second->window->hide();
  Views().erase(it);
  Fl::flush();
  return true;
}

// Called under the message core's lock by any thread: one wake in flight at
// a time, so FLTK's wake pipe never fills.
std::atomic<bool> g_woken{false};
void Wake() { WakeDrawing(); }

class WindowBackend final : public Backend {
 public:
  void ModalShown(HWND dlg, int templateId) override {
    if (Claim()) {
      t_drawn.push_back(dlg);
      Show(dlg);
    }
    // A test's script may still fill and press it.
    Backend::ModalShown(dlg, templateId);
  }
  void ModalEnded(HWND dlg, int) override {
    auto it = std::find(t_drawn.begin(), t_drawn.end(), dlg);
    if (it == t_drawn.end()) return;
    t_drawn.erase(it);
    Hide(dlg);
    Release();
  }

 private:
  // The thread's modal dialogs it took the drawing turn for.
  static inline thread_local std::vector<HWND> t_drawn;
  void Wait() override {
    if (!Draws()) {
      WaitMessage();
      return;
    }
    for (;;) {
      MSG m;
      if (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return;
      Turn();
    }
  }
};

}  // namespace

// The turn is taken under m and FLTK's lock after it, so m is never held
// while waiting for FLTK's lock (the last drawer may still hold it briefly).
bool Claim() {
  const DWORD self = GetCurrentThreadId();
  {
    std::lock_guard lock(D().m);
    if (D().tid == self) {
      ++D().depth;
      return true;
    }
    if (D().tid) return false;
    D().tid = self;
    D().depth = 1;
  }
  Fl::lock();
  SetWaker(Wake);
  return true;
}

void Release() {
  {
    std::lock_guard lock(D().m);
    if (D().tid != GetCurrentThreadId() || --D().depth > 0) return;
    D().tid = 0;
  }
  SetWaker(nullptr);
  Fl::unlock();
}

bool Draws() { return D().tid.load() == GetCurrentThreadId(); }

void WakeDrawing() {
  if (!g_woken.exchange(true)) Fl::awake(static_cast<void*>(nullptr));
}

void SyncDialogs() {
  for (auto& [h, v] : Views()) SyncView(*v);
}

void Turn() {
  g_woken = false;
  ServeBoxes();
  SyncDialogs();
  MSG m;
  if (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE)) return;
  Fl::wait(std::chrono::duration<double>(IdleSlice()).count());
}

std::string Utf8(const std::wstring& text, bool label) {
  std::wstring t;
  t.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    if (label && text[i] == L'@') t += L'@';
    t += text[i];
  }
  return win::WideToAnsi(t);
}

int FaceFor(const std::wstring& text, bool bold) {
  const bool cjk = std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0x2E80; });
  if (cjk) return bold ? kCjkBoldFace : kCjkFace;
  return bold ? FL_HELVETICA_BOLD : FL_HELVETICA;
}

bool SavePng(HWND dlg, const std::string& path) {
  auto it = Views().find(dlg);
  if (it == Views().end()) return false;
  SyncView(*it->second);
  DialogWindow& w = *it->second->window;
  w.wait_for_expose();
  w.redraw();
  Fl::flush();
  w.make_current();
  std::unique_ptr<uchar[]> rgb(fl_read_image(nullptr, 0, 0, w.w(), w.h()));
  if (!rgb) return false;
  return WritePng(rgb.get(), w.w(), w.h(), path);
}

}  // namespace platform::ui::fltk

namespace platform::ui::window {

bool BuiltIn() { return true; }

bool Install() {
  static std::once_flag once;
  static bool opened = false;
  std::call_once(once, [] {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return;
    fl_open_display(d);
    // A face as wide as the dialog font the templates are laid out for, and
    // one for the password box's Chinese texts.
    Fl::set_font(FL_HELVETICA, " Liberation Sans");
    Fl::set_font(FL_HELVETICA_BOLD, "BLiberation Sans");
    Fl::set_font(platform::ui::fltk::kCjkFace, " WenQuanYi Micro Hei");
    Fl::set_font(platform::ui::fltk::kCjkBoldFace, "BWenQuanYi Micro Hei");
    Fl::visual(FL_RGB);
    opened = true;
  });
  if (!opened) return false;
  static platform::ui::fltk::WindowBackend backend;
  platform::ui::SetBackend(&backend);
  platform::msgbox::SetBackend(&platform::ui::fltk::MessageBox);
  return true;
}

bool Screenshot(HWND dialog, const std::string& pngPath) {
  return RunOnOwner(dialog, [&]() -> LRESULT {
           return platform::ui::fltk::Draws() && platform::ui::fltk::SavePng(dialog, pngPath) ? 1 : 0;
         }) != 0;
}

}  // namespace platform::ui::window
