// The dialog templates' text form (platform/dialog_template.h).
#include <platform/dialog_template.h>
#include <win/dialog.h>
#include <win/resources.h>
#include <win/text.h>

#include <cctype>
#include <cstdlib>
#include <utility>

namespace platform::dialogs {
namespace {

#define TV_STYLE(name) {#name, name}
const std::pair<std::string_view, DWORD> kStyles[] = {
    TV_STYLE(WS_OVERLAPPED),  TV_STYLE(WS_POPUP),        TV_STYLE(WS_CHILD),         TV_STYLE(WS_MINIMIZE),
    TV_STYLE(WS_VISIBLE),     TV_STYLE(WS_DISABLED),     TV_STYLE(WS_CLIPSIBLINGS),  TV_STYLE(WS_CLIPCHILDREN),
    TV_STYLE(WS_CAPTION),     TV_STYLE(WS_BORDER),       TV_STYLE(WS_DLGFRAME),      TV_STYLE(WS_VSCROLL),
    TV_STYLE(WS_HSCROLL),     TV_STYLE(WS_SYSMENU),      TV_STYLE(WS_THICKFRAME),    TV_STYLE(WS_GROUP),
    TV_STYLE(WS_TABSTOP),     TV_STYLE(WS_MINIMIZEBOX),  TV_STYLE(WS_MAXIMIZEBOX),   TV_STYLE(WS_EX_DLGMODALFRAME),
    TV_STYLE(WS_EX_CLIENTEDGE), TV_STYLE(WS_EX_STATICEDGE), TV_STYLE(WS_EX_APPWINDOW), TV_STYLE(BS_PUSHBUTTON),
    TV_STYLE(BS_DEFPUSHBUTTON), TV_STYLE(BS_CHECKBOX),   TV_STYLE(BS_AUTOCHECKBOX),  TV_STYLE(BS_RADIOBUTTON),
    TV_STYLE(BS_3STATE),      TV_STYLE(BS_AUTO3STATE),   TV_STYLE(BS_GROUPBOX),      TV_STYLE(BS_AUTORADIOBUTTON),
    TV_STYLE(BS_OWNERDRAW),   TV_STYLE(SS_LEFT),         TV_STYLE(SS_CENTER),        TV_STYLE(SS_RIGHT),
    TV_STYLE(SS_ICON),        TV_STYLE(SS_CENTERIMAGE),  TV_STYLE(SS_NOTIFY),        TV_STYLE(ES_LEFT),
    TV_STYLE(ES_CENTER),      TV_STYLE(ES_MULTILINE),    TV_STYLE(ES_PASSWORD),      TV_STYLE(ES_AUTOVSCROLL),
    TV_STYLE(ES_AUTOHSCROLL), TV_STYLE(ES_READONLY),     TV_STYLE(ES_WANTRETURN),    TV_STYLE(ES_NUMBER),
    TV_STYLE(CBS_SIMPLE),     TV_STYLE(CBS_DROPDOWN),    TV_STYLE(CBS_DROPDOWNLIST), TV_STYLE(CBS_SORT),
    TV_STYLE(CBS_HASSTRINGS), TV_STYLE(PBS_SMOOTH),      TV_STYLE(DS_SETFONT),       TV_STYLE(DS_MODALFRAME),
    TV_STYLE(DS_FIXEDSYS),    TV_STYLE(DS_SHELLFONT),    TV_STYLE(DS_CENTER),
};
#undef TV_STYLE

// One statement's comma-separated fields; quoted strings keep their commas.
std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
        out.back() += "\"\"";  // "" is a quote inside a string
        ++i;
        continue;
      }
      quoted = !quoted;
    }
    if (c == ',' && !quoted) {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  for (auto& f : out) {
    const size_t a = f.find_first_not_of(" \t"), b = f.find_last_not_of(" \t\r");
    f = a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
  }
  return out;
}

std::optional<std::wstring> Quoted(const std::string& f) {
  if (f.size() < 2 || f.front() != '"' || f.back() != '"') return std::nullopt;
  std::string inner;
  for (size_t i = 1; i + 1 < f.size(); ++i) {
    inner += f[i];
    if (f[i] == '"') ++i;
  }
  return win::AnsiToWide(inner);
}

std::optional<long> Number(const std::string& f) {
  if (f.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(f.c_str(), &end, 0);
  if (*end) return std::nullopt;
  return v;
}

// "A | B | NOT C | 0x10": the bits set and the bits taken away.
std::optional<std::pair<DWORD, DWORD>> Style(const std::string& f) {
  DWORD set = 0, clear = 0;
  size_t i = 0;
  while (i <= f.size()) {
    size_t bar = f.find('|', i);
    if (bar == std::string::npos) bar = f.size();
    std::string term = f.substr(i, bar - i);
    const size_t a = term.find_first_not_of(" \t"), b = term.find_last_not_of(" \t");
    term = a == std::string::npos ? "" : term.substr(a, b - a + 1);
    bool negate = false;
    if (term.rfind("NOT ", 0) == 0) {
      negate = true;
      term = term.substr(4);
      term.erase(0, term.find_first_not_of(" \t"));
    }
    std::optional<DWORD> bits;
    if (auto n = Number(term)) bits = static_cast<DWORD>(*n);
    for (const auto& [name, value] : kStyles)
      if (name == term) bits = value;
    if (!bits) return std::nullopt;
    (negate ? clear : set) |= *bits;
    i = bar + 1;
  }
  return std::make_pair(set, clear);
}

std::optional<RECT> Rect(const std::vector<std::string>& f, size_t at) {
  if (f.size() < at + 4) return std::nullopt;
  LONG v[4];
  for (int k = 0; k < 4; ++k) {
    auto n = Number(f[at + k]);
    if (!n) return std::nullopt;
    v[k] = static_cast<LONG>(*n);
  }
  return RECT{v[0], v[1], v[0] + v[2], v[1] + v[3]};
}

}  // namespace

std::optional<Template> Parse(std::string_view text, std::string* error) {
  Template t;
  bool header = false;
  int lineNo = 0;
  auto fail = [&](const std::string& why) -> std::optional<Template> {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
    return std::nullopt;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(pos, nl - pos));
    pos = nl + 1;
    ++lineNo;
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line.compare(start, 2, "//") == 0) continue;
    line = line.substr(start);
    const size_t sp = line.find_first_of(" \t");
    const std::string keyword = line.substr(0, sp);
    const auto fields = Fields(sp == std::string::npos ? "" : line.substr(sp + 1));
    if (keyword == "DIALOGEX" || keyword == "DIALOG") {
      auto r = Rect(fields, 0);
      if (!r) return fail("a dialog needs x, y, cx, cy");
      t.dlu = *r;
      header = true;
    } else if (keyword == "STYLE" || keyword == "EXSTYLE") {
      auto s = Style(fields[0]);
      if (!s) return fail("unknown style " + fields[0]);
      (keyword == "STYLE" ? t.style : t.exStyle) = s->first;
    } else if (keyword == "CAPTION") {
      auto c = Quoted(fields[0]);
      if (!c) return fail("a caption is a quoted text");
      t.caption = *c;
    } else if (keyword == "FONT") {
      auto size = Number(fields[0]);
      auto name = fields.size() > 1 ? Quoted(fields[1]) : std::nullopt;
      if (!size || !name) return fail("a font is a size and a quoted name");
      t.pointSize = static_cast<int>(*size);
      t.font = *name;
    } else if (keyword == "CONTROL") {
      if (fields.size() < 8) return fail("a control is text, id, class, style, x, y, cx, cy[, exstyle]");
      Item item;
      auto txt = Quoted(fields[0]);
      auto id = Number(fields[1]);
      auto cls = Quoted(fields[2]);
      auto style = Style(fields[3]);
      auto r = Rect(fields, 4);
      if (!txt || !id || !cls || !style || !r) return fail("a control field is not understood");
      item.text = *txt;
      item.id = static_cast<int>(*id);
      item.className = *cls;
      item.style = ((WS_CHILD | WS_VISIBLE) | style->first) & ~style->second;
      item.dlu = *r;
      if (fields.size() > 8) {
        auto ex = Style(fields[8]);
        if (!ex) return fail("unknown extended style " + fields[8]);
        item.exStyle = ex->first;
      }
      t.items.push_back(std::move(item));
    } else {
      return fail("unknown statement " + keyword);
    }
  }
  if (!header) return fail("no DIALOGEX statement");
  return t;
}

std::optional<Template> Load(int id) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!res) return std::nullopt;
  HGLOBAL data = LoadResource(nullptr, res);
  const void* bytes = data ? LockResource(data) : nullptr;
  if (!bytes) return std::nullopt;
  return Parse(std::string_view(static_cast<const char*>(bytes), SizeofResource(nullptr, res)));
}

}  // namespace platform::dialogs
