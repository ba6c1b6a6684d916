// Dialog templates: the program's resources of type RT_DIALOG are texts in
// an rc-like form, one statement per line:
//
//   DIALOGEX x, y, cx, cy
//   STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
//   CAPTION "text"
//   FONT 8, "MS Shell Dlg"
//   CONTROL "text", id, "CLASS", style, x, y, cx, cy[, exstyle]
//
// Styles are names of win/window.h and win/dialog.h, numbers, joined by |;
// "NOT name" takes a bit away. A control is WS_CHILD | WS_VISIBLE unless
// NOT says otherwise. Coordinates are dialog units; "//" starts a comment.
#pragma once
#include <win/window.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dialogs {

struct Item {
  std::wstring text;
  int id = 0;
  std::wstring className;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT dlu{};
};

struct Template {
  RECT dlu{};
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring caption;
  int pointSize = 8;
  std::wstring font;
  std::vector<Item> items;
};

// Null for a text that is not a template (the reason in *error).
std::optional<Template> Parse(std::string_view text, std::string* error = nullptr);
// The program's template, null when there is none or it does not parse.
std::optional<Template> Load(int id);

}  // namespace platform::dialogs
