/*
 * Answers message boxes from a text stream instead of a window. The box is printed, the typed line
 * is matched against the same button names that make up the prompt, and the matching button's id
 * goes back to whoever raised the box. A box with a single button returns at once without reading,
 * so it uses up no line of input.
 */
#include "app/ConsoleMsgBox.h"

#include <win/console.h>
#include <win/text.h>
#include <win/user.h>

#include <algorithm>
#include <cwctype>
#include <iostream>
#include <string>

namespace {

struct ButtonName {
  int nId;
  const wchar_t* pszName;
};
constexpr ButtonName kButtonNames[] = {
    {IDOK, L"OK"},         {IDCANCEL, L"Cancel"},     {IDABORT, L"Abort"},
    {IDRETRY, L"Retry"},   {IDIGNORE, L"Ignore"},     {IDYES, L"Yes"},
    {IDNO, L"No"},         {IDTRYAGAIN, L"Try Again"}, {IDCONTINUE, L"Continue"},
};

const wchar_t* NameOf(int nId) {
  for (const ButtonName& b : kButtonNames)
    if (b.nId == nId) return b.pszName;
  return L"?";
}

std::wstring Lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return s;
}

std::wstring Trimmed(const std::wstring& s) {
  const size_t b = s.find_first_not_of(L" \t\r\n");
  if (b == std::wstring::npos) return L"";
  return s.substr(b, s.find_last_not_of(L" \t\r\n") - b + 1);
}

}  // namespace

int DefaultButtonOf(UINT type) {
  const std::vector<int> buttons = platform::msgbox::ButtonsOf(type);
  if (buttons.empty()) return IDOK;
  // The default-button bits become an index: 0x000 gives 0, 0x100 gives 1, 0x200 gives 2. An index
  // past the last button falls back to the first.
  const size_t n = (type & MB_DEFMASK) >> 8;
  return buttons[n < buttons.size() ? n : 0];
}

int ButtonOfAnswer(UINT type, const std::wstring& answer) {
  const std::wstring a = Lower(Trimmed(answer));
  // An empty text is a prefix of every name and would pick the first button, so it is turned away
  // here.
  if (a.empty()) return 0;
  for (int nId : platform::msgbox::ButtonsOf(type)) {
    const std::wstring name = Lower(NameOf(nId));
    // The first match in button order wins. Cancel and Continue share "c", so a box with both
    // needs "co" to reach Continue.
    if (name.compare(0, a.size(), a) == 0) return nId;
  }
  return 0;
}

int ConsoleMessageBox(const platform::msgbox::Box& box, std::istream& input) {
  const std::vector<int> buttons = platform::msgbox::ButtonsOf(box.type);
  const int nDefault = DefaultButtonOf(box.type);
  std::wstring choices;
  for (int nId : buttons) choices += (choices.empty() ? L"" : L"/") + std::wstring(NameOf(nId));
  WinPrintf(L"[%s] %s\n", box.caption.c_str(), box.text.c_str());
  if (buttons.size() <= 1) return nDefault;
  while (true) {
    WinPrintf(L"%s (default %s)? ", choices.c_str(), NameOf(nDefault));
    // The prompt has no line end, so it is flushed before the read blocks.
    win::console::Flush();
    std::string line;
    if (!std::getline(input, line)) {
      // At the end of the input the chosen button is printed, which completes the prompt line and
      // shows what was taken.
      WinPrintf(L"%s\n", NameOf(nDefault));
      return nDefault;
    }
    const std::wstring answer = win::AnsiToWide(line);
    if (Trimmed(answer).empty()) return nDefault;
    // Button ids are nonzero, so 0 means the answer was not understood and the question is asked
    // again.
    if (const int nId = ButtonOfAnswer(box.type, answer)) return nId;
  }
}

void InstallConsoleMessageBox() {
  platform::msgbox::SetBackend([](const platform::msgbox::Box& box) { return ConsoleMessageBox(box, std::cin); });
}
