// The built-in control classes: their procedures answer the control messages
// on the window record, as the system's controls do. Each runs on the
// control's own thread (a message from another thread is sent there).
#include <platform/window.h>
#include <win/gdi.h>
#include <win/sync.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "messages_internal.h"
#include "sync_internal.h"

using namespace platform::messages;
using platform::sync::DomainLock;

namespace platform::messages {
namespace {

// Runs f on the record under the lock; 0 for a window that is gone. No
// waiter sleeps on a control's state, so nobody is woken.
template <typename F>
LRESULT WithWindow(HWND hwnd, F f) {
  // The lock is held while f runs. Callers copy out what they need and send their messages after
  // this returns.
  DomainLock lock(Domain());
  auto window = LookupWindow(hwnd);
  return window ? f(*window) : 0;
}

// The parent hears of a control's event as WM_COMMAND with the control's handle.
void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  // Sent, not posted: the parent has handled the event before the control's procedure goes on. The
  // control's id is the low word of wParam, the code the high word.
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

// A control paints itself: an owner-drawn button through WM_DRAWITEM to its
// parent, the others with the colours and brush the parent's WM_CTLCOLOR*
// answer gives, then their text (a password edit's masked).
LRESULT PaintControl(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Kind kind = Kind::kPlain;
  DWORD style = 0;
  std::wstring text;
  // One pass under the lock copies kind, style and text, so they belong together, and the parent's
  // handlers below run without the lock. For a window that is gone the defaults above stay.
  WithWindow(hwnd, [&](Window& w) {
    kind = w.kind;
    style = w.style;
    text = w.kind == Kind::kCombo ? (w.curSel >= 0 ? w.items[static_cast<size_t>(w.curSel)] : L"") : w.text;
    // Only the local copy is masked: "abc" is drawn as three asterisks while the record keeps its
    // text.
    if (w.kind == Kind::kEdit && (w.style & ES_PASSWORD)) text.assign(text.size(), L'*');
    return 0;
  });
  HWND parent = GetParent(hwnd);
  if (kind == Kind::kButton && (style & BS_TYPEMASK) == BS_OWNERDRAW) {
    // The structure lives in this frame. That is enough because SendMessageW returns only when the
    // parent is done with it.
    DRAWITEMSTRUCT dis{ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hwnd)), 0, ODA_DRAWENTIRE,
                       (style & WS_DISABLED) ? ODS_DISABLED : 0u, hwnd, dc, ps.rcPaint, 0};
    if (parent) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
  } else {
    // A read-only or disabled edit is coloured as a static.
    UINT msg = WM_CTLCOLORSTATIC;
    if (kind == Kind::kEdit && !(style & (ES_READONLY | WS_DISABLED))) msg = WM_CTLCOLOREDIT;
    if (kind == Kind::kButton) msg = WM_CTLCOLORBTN;
    HWND to = parent ? parent : hwnd;
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(to, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    // A zero answer means that the parent chose no brush, so the default handling of the same
    // message supplies one.
    if (!brush) brush = reinterpret_cast<HBRUSH>(DefWindowProcW(to, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
    // With the null brush the background is left as it is and only the text is drawn over it.
    if (brush != GetStockObject(NULL_BRUSH)) FillRect(dc, &ps.rcPaint, brush);
    RECT r = ps.rcPaint;
    DrawTextW(dc, text.c_str(), -1, &r, (style & SS_CENTER) && kind == Kind::kStatic ? DT_CENTER : DT_LEFT);
  }
  EndPaint(hwnd, &ps);
  return 0;
}

// A strict ordering that ignores case, as upper_bound needs. CB_FINDSTRINGEXACT also builds
// equality from it: two strings match when neither is less than the other.
bool LessNoCase(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
}

LRESULT ComboProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // The signed view of wParam turns an all-ones value back into -1. It is an index only for the
  // messages that carry one; for WM_GETTEXT the same parameter is a buffer size.
  const auto index = static_cast<int>(static_cast<INT_PTR>(w));
  auto inRange = [&](const Window& c) { return index >= 0 && index < static_cast<int>(c.items.size()); };
  switch (msg) {
    case CB_RESETCONTENT:
      return WithWindow(hwnd, [&](Window& c) {
        c.items.clear();
        c.curSel = -1;
        return 0;
      });
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT {
        const std::wstring item = l ? reinterpret_cast<LPCWSTR>(l) : L"";
        int at;
        if (msg == CB_ADDSTRING) {
          // Added at the end, or in order with CBS_SORT; inserted where asked, never sorted.
          at = static_cast<int>(c.items.size());
          // upper_bound puts an item after its equals: adding "B" to "a", "b" gives position 2.
          // The search presumes that the items are already in this order.
          if (c.style & CBS_SORT)
            at = static_cast<int>(std::upper_bound(c.items.begin(), c.items.end(), item, LessNoCase) - c.items.begin());
        } else {
          // An index equal to the count is still valid and appends, as a negative one does; only a
          // larger one is refused.
          if (index > static_cast<int>(c.items.size())) return CB_ERR;
          at = index < 0 ? static_cast<int>(c.items.size()) : index;
        }
        c.items.insert(c.items.begin() + at, item);
        // The selection stays with its item, not its position: with item 2 selected, an insertion
        // at 1 makes it 3, one at 3 leaves it. No selection is -1, below every position, so it is
        // untouched.
        if (c.curSel >= at) ++c.curSel;
        return at;
      });
    case CB_DELETESTRING:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT {
        if (!inRange(c)) return CB_ERR;
        c.items.erase(c.items.begin() + index);
        // Deleting the selected item leaves none selected. Deleting an earlier one shifts the
        // index: with 3 selected, deleting 1 gives 2.
        if (c.curSel == index) c.curSel = -1;
        else if (c.curSel > index) --c.curSel;
        return static_cast<LRESULT>(c.items.size());
      });
    case CB_SETCURSEL:
      // Out of range (and -1) clears the selection and answers CB_ERR.
      return WithWindow(hwnd, [&](Window& c) -> LRESULT {
        c.curSel = inRange(c) ? index : -1;
        return inRange(c) ? index : CB_ERR;
      });
    case CB_GETCURSEL:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT { return c.curSel; });
    case CB_GETCOUNT:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT { return static_cast<LRESULT>(c.items.size()); });
    case CB_GETLBTEXTLEN:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT {
        return inRange(c) ? static_cast<LRESULT>(c.items[index].size()) : CB_ERR;
      });
    case CB_GETLBTEXT:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT {
        if (!inRange(c) || !l) return CB_ERR;
        // The terminator is copied too and the message carries no buffer size, so the caller must
        // provide room for CB_GETLBTEXTLEN's answer plus one.
        std::wmemcpy(reinterpret_cast<wchar_t*>(l), c.items[index].c_str(), c.items[index].size() + 1);
        return static_cast<LRESULT>(c.items[index].size());
      });
    case CB_FINDSTRINGEXACT:
      return WithWindow(hwnd, [&](Window& c) -> LRESULT {
        const std::wstring wanted = l ? reinterpret_cast<LPCWSTR>(l) : L"";
        const int n = static_cast<int>(c.items.size());
        // From the item after wParam, around to the start; case does not count.
        for (int k = 1; k <= n; ++k) {
          // With three items and index 1 the order is 2, 0, 1, so the starting item is tried last.
          // A negative index starts at item 0. For an empty list the loop body never runs, so
          // there is no division by zero.
          const int i = ((index < 0 ? -1 : index) + k) % n;
          if (!LessNoCase(c.items[i], wanted) && !LessNoCase(wanted, c.items[i])) return i;
        }
        return CB_ERR;
      });
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      // A drop-down list's text is its selected item.
      std::wstring text;
      WithWindow(hwnd, [&](Window& c) {
        if (c.curSel >= 0) text = c.items[c.curSel];
        return 0;
      });
      if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      if (!w || !l) return 0;
      // wParam counts the terminator: a size of 4 for "hello" copies "hel" and ends it at 3. The
      // zero check above keeps w - 1 from wrapping round.
      const size_t n = std::min<size_t>(text.size(), w - 1);
      std::wmemcpy(reinterpret_cast<wchar_t*>(l), text.c_str(), n);
      reinterpret_cast<wchar_t*>(l)[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    case WM_PAINT:
      return PaintControl(hwnd);
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case BM_SETCHECK:
      return WithWindow(hwnd, [&](Window& b) {
        b.check = static_cast<UINT>(w);
        return 0;
      });
    case BM_GETCHECK:
      return WithWindow(hwnd, [&](Window& b) -> LRESULT { return b.check; });
    case BM_SETSTYLE:
      return WithWindow(hwnd, [&](Window& b) {
        // Only the low word, which holds the button's own style bits, is replaced; window bits in
        // the high word such as WS_DISABLED stay.
        b.style = (b.style & ~0xFFFFu) | (static_cast<DWORD>(w) & 0xFFFFu);
        return 0;
      });
    case WM_LBUTTONUP:
    case BM_CLICK: {
      // A click a disabled button does not take; an automatic box or radio
      // button changes its check before the parent hears of the click.
      bool enabled = true;
      WithWindow(hwnd, [&](Window& b) {
        enabled = !(b.style & WS_DISABLED);
        if (!enabled) return 0;
        switch (b.style & BS_TYPEMASK) {
          case BS_AUTOCHECKBOX:
            // Any state but checked becomes checked, an indeterminate one included.
            b.check = b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            break;
          case BS_AUTO3STATE:
            // Cycles unchecked 0, checked 1, indeterminate 2 and back to 0.
            b.check = (b.check + 1) % 3;
            break;
          case BS_AUTORADIOBUTTON:
            b.check = BST_CHECKED;
            break;
          default:
            break;
        }
        return 0;
      });
      // The lock is released by now and the new check stored, so the parent's handler can ask the
      // button for its state.
      if (enabled) Notify(hwnd, BN_CLICKED);
      return 0;
    }
    case WM_PAINT:
      return PaintControl(hwnd);
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case EM_SETSEL:
      // -1 as the start takes the selection away; an end past the text is its end.
      return WithWindow(hwnd, [&](Window& e) {
        const auto size = static_cast<DWORD>(e.text.size());
        const auto start = static_cast<INT_PTR>(w), end = static_cast<INT_PTR>(l);
        if (start < 0) {
          // The selection collapses to its end: 2 to 5 becomes 5 to 5.
          e.selStart = e.selEnd;
          return 0;
        }
        // Keeps selStart <= selEnd <= text size, which EM_REPLACESEL relies on. In a text of 5,
        // (2, 9) gives 2 to 5, (0, -1) selects everything and (4, 1) is swapped to 1 to 4.
        e.selStart = std::min<DWORD>(static_cast<DWORD>(start), size);
        e.selEnd = end < 0 ? size : std::min<DWORD>(static_cast<DWORD>(end), size);
        if (e.selStart > e.selEnd) std::swap(e.selStart, e.selEnd);
        return 0;
      });
    case EM_GETSEL:
      return WithWindow(hwnd, [&](Window& e) -> LRESULT {
        if (w) *reinterpret_cast<DWORD*>(w) = e.selStart;
        if (l) *reinterpret_cast<DWORD*>(l) = e.selEnd;
        // The packed answer holds only 16 bits of each end; the pointers above receive the full
        // values.
        return MAKELONG(e.selStart, e.selEnd);
      });
    case EM_REPLACESEL:
      return WithWindow(hwnd, [&](Window& e) {
        const std::wstring with = l ? reinterpret_cast<LPCWSTR>(l) : L"";
        // Replacing 2 to 4 of "abcdef" with "X" gives "abXef" and puts the caret at 3. An empty
        // selection makes this an insertion, and a null string a deletion.
        e.text.replace(e.selStart, e.selEnd - e.selStart, with);
        e.selStart = e.selEnd = e.selStart + static_cast<DWORD>(with.size());
        return 0;
      });
    case EM_SETREADONLY:
      return WithWindow(hwnd, [&](Window& e) {
        // PaintControl reads this bit to choose between the edit and the static colours.
        e.style = w ? e.style | ES_READONLY : e.style & ~ES_READONLY;
        return TRUE;
      });
    case EM_SCROLLCARET:
      return TRUE;
    case WM_SETTEXT: {
      // The text is stored first and the selection reset afterwards, so that old offsets cannot
      // point past a shorter text.
      LRESULT r = DefWindowProcW(hwnd, msg, w, l);
      WithWindow(hwnd, [](Window& e) {
        e.selStart = e.selEnd = 0;
        return 0;
      });
      return r;
    }
    case WM_PAINT:
      return PaintControl(hwnd);
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

LRESULT ProgressProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // std::clamp needs an upper bound not below the lower one, hence the max: for a range of 10 to 5
  // every position becomes 10.
  auto clampPos = [](Window& p, int pos) { return std::clamp(pos, p.rangeMin, std::max(p.rangeMin, p.rangeMax)); };
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32:
      // The previous range, low word the minimum; the position stays inside.
      return WithWindow(hwnd, [&](Window& p) -> LRESULT {
        const LRESULT old = MAKELONG(p.rangeMin, p.rangeMax);
        // PBM_SETRANGE packs both limits into lParam as unsigned words; PBM_SETRANGE32 passes them
        // whole in wParam and lParam. Both must be set before the position is clamped.
        p.rangeMin = msg == PBM_SETRANGE ? LOWORD(l) : static_cast<int>(w);
        p.rangeMax = msg == PBM_SETRANGE ? HIWORD(l) : static_cast<int>(l);
        p.pos = clampPos(p, p.pos);
        return old;
      });
    case PBM_SETPOS:
    case PBM_DELTAPOS:
      return WithWindow(hwnd, [&](Window& p) -> LRESULT {
        const int old = p.pos;
        // A step may be negative. In a range of 0 to 100, a step of 10 from 95 stops at 100 and
        // the answer is the old 95.
        p.pos = clampPos(p, msg == PBM_SETPOS ? static_cast<int>(w) : p.pos + static_cast<int>(w));
        return old;
      });
    case PBM_GETPOS:
      return WithWindow(hwnd, [&](Window& p) -> LRESULT { return p.pos; });
    case PBM_GETRANGE:
      return WithWindow(hwnd, [&](Window& p) -> LRESULT { return w ? p.rangeMin : p.rangeMax; });
    case WM_PAINT:
      return PaintControl(hwnd);
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) return PaintControl(hwnd);
  // A static's icon is the window's icon.
  if (msg == STM_SETICON) return DefWindowProcW(hwnd, WM_SETICON, ICON_BIG, static_cast<LPARAM>(w));
  if (msg == STM_GETICON) return DefWindowProcW(hwnd, WM_GETICON, ICON_BIG, 0);
  return DefWindowProcW(hwnd, msg, w, l);
}

struct ControlClass {
  const wchar_t* name;
  Kind kind;
  WNDPROC proc;
};

// Kind and procedure come from the same row, so ControlKind and ControlClassProc agree on which
// names are built in.
constexpr ControlClass kClasses[] = {
    {WC_BUTTONW, Kind::kButton, &ButtonProc},     {WC_STATICW, Kind::kStatic, &StaticProc},
    {WC_EDITW, Kind::kEdit, &EditProc},           {WC_COMBOBOXW, Kind::kCombo, &ComboProc},
    {PROGRESS_CLASSW, Kind::kProgress, &ProgressProc},
};

const ControlClass* FindClass(const std::wstring& name) {
  for (const auto& c : kClasses) {
    std::wstring_view n(c.name);
    // The lengths must be compared first: std::equal is given no end for name and would read past
    // a shorter one.
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); }))
      return &c;
  }
  return nullptr;
}

}  // namespace

Kind ControlKind(const std::wstring& className) {
  const ControlClass* c = FindClass(className);
  return c ? c->kind : Kind::kPlain;
}

}  // namespace platform::messages

namespace platform {

// Null means that the name is not a built-in class, where ControlKind answers kPlain.
WNDPROC ControlClassProc(const std::wstring& className) {
  const auto* c = messages::FindClass(className);
  return c ? c->proc : nullptr;
}

}  // namespace platform
