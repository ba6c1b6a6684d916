// Fonts, brushes and recording device contexts. A DC keeps its colours,
// mode and font and appends each drawing call to its record.
#include <win/gdi.h>

#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <variant>

namespace platform::gdi {
namespace {

struct Brush {
  COLORREF color;
  bool hollow = false;
};
using Object = std::variant<LOGFONTW, Brush>;

struct Dc {
  HWND hwnd = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF bk = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  HGDIOBJ font = nullptr;
  std::vector<Call> calls;
};

struct State {
  std::mutex m;
  std::map<std::uintptr_t, Object> objects;
  std::map<std::uintptr_t, Dc> dcs;
  std::map<HWND, std::vector<Call>> lastPainting;
  std::uintptr_t next = 0x70000;
};

State& S() {
  static State* s = new State;
  return *s;
}

template <typename H>
H NewHandle(State& s) {
  s.next += 4;
  return reinterpret_cast<H>(s.next);
}

std::uintptr_t Key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }

// Runs f on a DC under the lock; `fallback` for an unknown DC.
template <typename T, typename F>
T OnDc(HDC hdc, T fallback, F f) {
  std::lock_guard lock(S().m);
  auto it = S().dcs.find(Key(hdc));
  return it == S().dcs.end() ? fallback : f(it->second);
}

const COLORREF kSysColors[] = {
    RGB(200, 200, 200), RGB(0, 120, 215), RGB(0, 0, 0),       RGB(255, 255, 255), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),     RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(240, 240, 240), RGB(171, 171, 171), RGB(0, 120, 215), RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),     RGB(0, 0, 0),
};

HDC MakeDc(HWND hwnd) {
  std::lock_guard lock(S().m);
  HDC h = NewHandle<HDC>(S());
  S().dcs[Key(h)].hwnd = hwnd;
  return h;
}

void EndDc(HDC hdc) {
  std::lock_guard lock(S().m);
  auto it = S().dcs.find(Key(hdc));
  if (it == S().dcs.end()) return;
  if (it->second.hwnd) S().lastPainting[it->second.hwnd] = std::move(it->second.calls);
  S().dcs.erase(it);
}

}  // namespace

std::vector<Call> Recording(HDC hdc) {
  return OnDc(hdc, std::vector<Call>{}, [](Dc& dc) { return dc.calls; });
}

std::vector<Call> LastPainting(HWND hwnd) {
  std::lock_guard lock(S().m);
  auto it = S().lastPainting.find(hwnd);
  return it == S().lastPainting.end() ? std::vector<Call>{} : it->second;
}

}  // namespace platform::gdi

using namespace platform::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) return nullptr;
  std::lock_guard lock(S().m);
  auto h = NewHandle<HFONT>(S());
  S().objects[Key(h)] = *lplf;
  return h;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(S().m);
  auto h = NewHandle<HBRUSH>(S());
  S().objects[Key(h)] = Brush{color};
  return h;
}

BOOL DeleteObject(HGDIOBJ ho) {
  std::lock_guard lock(S().m);
  return S().objects.erase(Key(ho)) ? TRUE : FALSE;
}

int GetObjectW(HGDIOBJ h, int c, LPVOID pv) {
  std::lock_guard lock(S().m);
  auto it = S().objects.find(Key(h));
  if (it == S().objects.end()) return 0;
  if (auto* font = std::get_if<LOGFONTW>(&it->second)) {
    if (!pv) return sizeof(LOGFONTW);
    const int n = std::min<int>(c, sizeof(LOGFONTW));
    std::memcpy(pv, font, static_cast<size_t>(n));
    return n;
  }
  const COLORREF color = std::get<Brush>(it->second).color;
  if (!pv) return sizeof(COLORREF);
  const int n = std::min<int>(c, sizeof(COLORREF));
  std::memcpy(pv, &color, static_cast<size_t>(n));
  return n;
}

DWORD GetSysColor(int nIndex) {
  return nIndex >= 0 && nIndex < static_cast<int>(std::size(kSysColors)) ? kSysColors[nIndex] : 0;
}

HBRUSH GetSysColorBrush(int nIndex) {
  static std::map<int, HBRUSH>* brushes = new std::map<int, HBRUSH>;
  static std::mutex m;
  std::lock_guard lock(m);
  auto& b = (*brushes)[nIndex];
  if (!b) b = CreateSolidBrush(GetSysColor(nIndex));
  return b;
}

HGDIOBJ GetStockObject(int i) {
  static HGDIOBJ hollow = [] {
    std::lock_guard lock(S().m);
    auto h = NewHandle<HBRUSH>(S());
    S().objects[Key(h)] = Brush{0, true};
    return static_cast<HGDIOBJ>(h);
  }();
  return i == NULL_BRUSH ? hollow : nullptr;
}

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint || !IsWindow(hWnd)) return nullptr;
  *lpPaint = PAINTSTRUCT{MakeDc(hWnd), TRUE, RECT{}};
  GetClientRect(hWnd, &lpPaint->rcPaint);
  ValidateRect(hWnd, nullptr);
  return lpPaint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* lpPaint) {
  if (lpPaint) EndDc(lpPaint->hdc);
  return TRUE;
}

HDC GetDC(HWND hWnd) { return MakeDc(hWnd); }
int ReleaseDC(HWND, HDC hDC) {
  EndDc(hDC);
  return 1;
}
HDC CreateCompatibleDC(HDC) { return MakeDc(nullptr); }
BOOL DeleteDC(HDC hdc) {
  EndDc(hdc);
  return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return OnDc(hdc, CLR_INVALID, [&](Dc& dc) {
    dc.calls.push_back({"textcolor", color});
    return std::exchange(dc.text, color);
  });
}
COLORREF GetTextColor(HDC hdc) { return OnDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.text; }); }
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return OnDc(hdc, CLR_INVALID, [&](Dc& dc) {
    dc.calls.push_back({"bkcolor", color});
    return std::exchange(dc.bk, color);
  });
}
COLORREF GetBkColor(HDC hdc) { return OnDc(hdc, CLR_INVALID, [](Dc& dc) { return dc.bk; }); }
int SetBkMode(HDC hdc, int mode) {
  return OnDc(hdc, 0, [&](Dc& dc) {
    dc.calls.push_back({"bkmode", 0, {}, {}, mode});
    return std::exchange(dc.bkMode, mode);
  });
}
int GetBkMode(HDC hdc) { return OnDc(hdc, 0, [](Dc& dc) { return dc.bkMode; }); }
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  return OnDc(hdc, static_cast<HGDIOBJ>(nullptr), [&](Dc& dc) {
    dc.calls.push_back({"font", 0, {}, {}, reinterpret_cast<LONG_PTR>(h)});
    return std::exchange(dc.font, h);
  });
}

int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr) {
  COLORREF color = 0;
  GetObjectW(hbr, sizeof color, &color);
  return OnDc(hDC, 0, [&](Dc& dc) {
    dc.calls.push_back({"fill", color, lprc ? *lprc : RECT{}});
    return 1;
  });
}

int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format) {
  std::wstring text = !lpchText ? L"" : cchText < 0 ? std::wstring(lpchText) : std::wstring(lpchText, static_cast<size_t>(cchText));
  return OnDc(hdc, 0, [&](Dc& dc) {
    dc.calls.push_back({"text", dc.text, lprc ? *lprc : RECT{}, text, static_cast<LONG_PTR>(format)});
    return 16;
  });
}

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c) {
  RECT r{x, y, x, y};
  return DrawTextW(hdc, lpString, c, &r, DT_LEFT) != 0;
}

BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT) {
  return OnDc(hdc, FALSE, [&](Dc& dc) {
    dc.calls.push_back({"edge", 0, qrc ? *qrc : RECT{}, {}, static_cast<LONG_PTR>(edge)});
    return TRUE;
  });
}

BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon) {
  return OnDc(hDC, FALSE, [&](Dc& dc) {
    dc.calls.push_back({"icon", 0, RECT{X, Y, X, Y}, {}, reinterpret_cast<LONG_PTR>(hIcon)});
    return TRUE;
  });
}
