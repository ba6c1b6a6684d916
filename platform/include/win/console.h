// The one console sink: every print of the program goes through it as UTF-8.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <win/types.h>

// Windows-semantics printf to standard output (wide or narrow format).
int WinPrintf(const wchar_t* fmt, ...);
int WinPrintf(const char* fmt, ...);
// To the debug sink when one is set (a debugger attached to the process),
// else to the debug-output monitor of the bench, if one runs (platform library).
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);

namespace win::console {
void Write(std::string_view utf8);
void Write(std::wstring_view text);
void Flush();

// Replaces where console output goes (tests capture it); returns the old sink.
using Sink = std::function<void(std::string_view)>;
Sink SetSink(Sink sink);

// Debug output (OutputDebugString) goes to its own sink when one is set, as
// to an attached debugger; by default there is none.
Sink SetDebugSink(Sink sink);
// False when no sink is set.
bool WriteDebug(std::string_view utf8);

// Collects everything written while it lives.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Text() const;
  void Clear();

 private:
  struct State;
  State* state_;
  Sink previous_;
};
}  // namespace win::console
