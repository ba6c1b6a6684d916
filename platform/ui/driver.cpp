// The test driver: input through platform::PostInput, state changes a user
// makes on the dialog's thread, reads under the window records' lock.
#include <platform/ui_driver.h>
#include <platform/window.h>
#include <win/dialog.h>
#include <win/sync.h>

#include "../src/messages_internal.h"
#include "../src/sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace platform::ui {
namespace {

// Turns a dialog handle and control ids into simulated input and state reads. Click and Key return
// once the input is posted, so a caller waits for its effect with WaitFor, whereas the AsUser
// changes have finished by the time the call returns. UiThread supplies a thread with a message
// queue for a dialog to live on, and WaitForDialog finds that dialog from another thread.
template <typename T, typename F>
T ReadItem(HWND dlg, int id, T fallback, F f) {
  HWND h = GetDlgItem(dlg, id);
  DomainLock lock(Domain());
  auto w = LookupWindow(h);
  // T is returned by value, so strings and vectors are copied before the lock goes.
  return w ? f(*w) : fallback;
}

// Runs a user's change on the dialog's thread when the control takes input.
void AsUser(HWND dlg, HWND item, std::function<void()> change) {
  RunOnOwner(dlg, [&]() -> LRESULT {
    {
      // The lock ends with this block because change() sends messages into the dialog's own
      // handlers.
      DomainLock lock(Domain());
      auto w = LookupWindow(item);
      // A missing control, or one that takes no input, drops the change without telling the
      // caller.
      if (!w || !TakesInput(*w)) return 0;
    }
    change();
    return 0;
  });
}

}  // namespace

UiThread::UiThread(std::function<void()> body)
    : body_(std::move(body)), queued_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  thread_ = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* self = static_cast<UiThread*>(p);
        MSG m;
        // Peeking makes the system create this thread's message queue, so messages can be posted
        // to it as soon as the constructor returns.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(self->queued_);
        self->body_();
        return 0;
      },
      this, 0, &tid_);
  // Without a thread nobody would set the event, and this wait would not end.
  if (thread_) WaitForSingleObject(queued_, INFINITE);
}

// Blocks without limit until body_ returns, since the thread uses this object through a raw
// pointer; close its dialogs first.
UiThread::~UiThread() {
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  CloseHandle(queued_);
}

// False means either a timeout or a thread that was not created. The handle stays open, so Join
// may be called again.
bool UiThread::Join(DWORD timeoutMs) { return thread_ && WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0; }

// An empty caption matches any visible dialog. Among several matches the highest handle wins,
// which is the newest because handles grow. A timeout of 0 still scans once.
HWND Driver::WaitForDialog(const std::wstring& caption, DWORD timeoutMs) {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    {
      DomainLock lock(Domain());
      HWND found = nullptr;
      for (const auto& [h, w] : Reg().windows)
        if (w->className == WC_DIALOG && (w->style & WS_VISIBLE) && (caption.empty() || w->text == caption) &&
            (!found || h > found))
          found = h;
      if (found) return found;
    }
    if (GetTickCount64() >= end) return nullptr;
    Sleep(1);
  }
}

HWND Driver::Item(int id) const { return GetDlgItem(dlg_, id); }

void Driver::Click(int id) {
  HWND h = Item(id);
  PostInput(h, WM_LBUTTONDOWN, 0, 0);
  PostInput(h, WM_LBUTTONUP, 0, 0);
}

void Driver::Key(UINT vk) { PostInput(dlg_, WM_KEYDOWN, vk, 0); }

void Driver::CloseBox() { PostInput(dlg_, WM_SYSCOMMAND, SC_CLOSE, 0); }

// CB_SETCURSEL sends no CBN_SELCHANGE by itself, so the notification is sent by hand, after the
// record holds the new index.
void Driver::SelectCombo(int id, int index) {
  HWND h = Item(id);
  AsUser(dlg_, h, [&] {
    SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(h));
  });
}

void Driver::SetEditText(int id, const std::wstring& text) {
  HWND h = Item(id);
  AsUser(dlg_, h, [&] {
    SetWindowTextW(h, text.c_str());
    SendMessageW(dlg_, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(h));
  });
}

void Driver::Paint(int id) {
  HWND h = Item(id);
  RunOnOwner(h, [h]() -> LRESULT {
    InvalidateRect(h, nullptr, TRUE);
    UpdateWindow(h);
    return 0;
  });
}

std::wstring Driver::Title() const {
  DomainLock lock(Domain());
  auto w = LookupWindow(dlg_);
  return w ? w->text : L"";
}

std::wstring Driver::Text(int id) const {
  return ReadItem(dlg_, id, std::wstring(), [](const Window& w) {
    if (w.kind == Kind::kCombo) return w.curSel >= 0 ? w.items[static_cast<size_t>(w.curSel)] : std::wstring();
    // A password "abc" reads as "***": the length shows, the text does not.
    if (w.kind == Kind::kEdit && (w.style & ES_PASSWORD)) return std::wstring(w.text.size(), L'*');
    return w.text;
  });
}

bool Driver::Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
bool Driver::Visible(int id) const { return IsWindowVisible(Item(id)) != FALSE; }
RECT Driver::Rect(int id) const {
  return ReadItem(dlg_, id, RECT{}, [](const Window& w) { return w.rect; });
}
DWORD Driver::Style(int id) const {
  return ReadItem(dlg_, id, DWORD{0}, [](const Window& w) { return w.style; });
}
UINT Driver::Check(int id) const {
  return ReadItem(dlg_, id, UINT{0}, [](const Window& w) { return w.check; });
}
std::vector<std::wstring> Driver::ComboItems(int id) const {
  return ReadItem(dlg_, id, std::vector<std::wstring>{}, [](const Window& w) { return w.items; });
}
int Driver::ComboSel(int id) const {
  return ReadItem(dlg_, id, CB_ERR, [](const Window& w) { return w.curSel; });
}
int Driver::ProgressPos(int id) const {
  return ReadItem(dlg_, id, 0, [](const Window& w) { return w.pos; });
}

// The result stays all zero when the control is missing or has no font set.
LOGFONTW Driver::Font(int id) const {
  LOGFONTW lf{};
  HFONT font = ReadItem(dlg_, id, static_cast<HFONT>(nullptr), [](const Window& w) { return w.font; });
  if (font) GetObjectW(font, sizeof lf, &lf);
  return lf;
}

Driver::Colors Driver::ColorsOf(int id) {
  HWND h = Item(id);
  // Paints only when nothing is recorded yet; otherwise the colours come from the last painting.
  if (gdi::LastPainting(h).empty()) Paint(id);
  Colors c;
  for (const auto& call : gdi::LastPainting(h)) {
    if (call.op == "textcolor") c.text = call.color;
    // Later calls override earlier ones: a bkcolor followed by a fill leaves the fill's colour in
    // back.
    if (call.op == "bkcolor" || call.op == "fill") c.back = call.color;
  }
  return c;
}

bool Driver::WaitFor(const std::function<bool()>& predicate, DWORD timeoutMs) const {
  const ULONGLONG end = GetTickCount64() + timeoutMs;
  for (;;) {
    // Running the predicate on the dialog's thread keeps it from interleaving with that thread's
    // handlers. It is tried at least once, even with a timeout of 0.
    if (RunOnOwner(dlg_, [&]() -> LRESULT { return predicate() ? 1 : 0; })) return true;
    if (GetTickCount64() >= end) return false;
    Sleep(1);
  }
}

}  // namespace platform::ui
