/*
 * Finds where the program name ends in a command line and returns what follows it, with spaces and
 * tabs as the separators.
 */
#include <platform/cmdline.h>

namespace platform {
namespace {
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }
}  // namespace

std::size_t CommandLineProgramEnd(std::wstring_view s) {
  // For "a b" -x the closing quote is at 4, so the end is 5; an unclosed quote takes the whole
  // line.
  if (!s.empty() && s[0] == L'"') {
    const size_t close = s.find(L'"', 1);
    return close == std::wstring_view::npos ? s.size() : close + 1;
  }
  size_t i = 0;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  return i;
}

std::wstring CommandLineTail(std::wstring_view s) {
  size_t i = CommandLineProgramEnd(s);
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::wstring(s.substr(i));
}

}  // namespace platform
