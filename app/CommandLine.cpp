#include "app/CommandLine.h"

#include <platform/cmdline.h>
#include <platform/paths.h>
#include <win/resources.h>
#include <win/text.h>

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring QuoteArgument(const std::wstring& arg) {
  // An empty argument still gets its quotes, because without them the splitter would see only
  // blanks and drop it.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  // Backslashes are held back here until the next character shows how to write them. For a\"b one
  // is pending at the quote, so three are written and then the quote.
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Backslashes at the end stand before the closing quote and are doubled, or the last one would
  // escape it.
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

// The program name knows no escapes: it is only ever quoted whole.
std::wstring QuoteProgram(const std::wstring& program) {
  return program.find_first_of(L" \t") == std::wstring::npos ? program : L"\"" + program + L"\"";
}

}  // namespace

CString BuildCommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) line += L' ';
    line += i == 0 ? QuoteProgram(args[0]) : QuoteArgument(args[i]);
  }
  return CString(line.c_str());
}

std::vector<CString> SplitCommandLine(const CString& strLine) {
  const std::wstring s(strLine.GetString());
  std::vector<CString> args;
  const size_t end = platform::CommandLineProgramEnd(s);
  std::wstring program = s.substr(0, end);
  if (!program.empty() && program.front() == L'"') {
    program.erase(0, 1);
    if (!program.empty() && program.back() == L'"') program.pop_back();
  }
  args.emplace_back(program.c_str());

  size_t i = end;
  while (true) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < s.size() && (quoted || !IsBlank(s[i]))) {
      size_t slashes = 0;
      while (i < s.size() && s[i] == L'\\') ++slashes, ++i;
      if (i < s.size() && s[i] == L'"') {
        arg.append(slashes / 2, L'\\');
        if (slashes % 2) {
          arg += L'"';
        } else if (quoted && i + 1 < s.size() && s[i + 1] == L'"') {
          arg += L'"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      arg.append(slashes, L'\\');
      if (i < s.size() && (quoted || !IsBlank(s[i]))) arg += s[i++];
    }
    args.emplace_back(arg.c_str());
  }
  return args;
}

CString WindowsFormOfPath(const CString& strArg) {
  if (strArg.IsEmpty() || strArg[0] != L'/') return strArg;
  return CString(platform::FromHostPath(win::WideToAnsi(strArg.GetString())).c_str());
}

CString CommandLineTail(const CString& strLine) {
  return CString(platform::CommandLineTail(strLine.GetString()).c_str());
}

CString ProcessCommandLine(int argc, char* const* argv) {
  std::vector<std::wstring> args;
  wchar_t szProgram[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
  args.emplace_back(szProgram);
  for (int i = 1; i < argc; ++i) args.push_back(win::AnsiToWide(argv[i]));
  return BuildCommandLine(args);
}
