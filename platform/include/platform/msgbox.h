// Where message boxes go. A back end shows a box and returns the button id;
// the window and console back ends plug in here. Tests use Script, the
// headless answer source: it records every box and returns scripted answers.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <win/types.h>

namespace platform::msgbox {

struct Box {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
};

using Backend = std::function<int(const Box&)>;
// Installs a back end for the whole process; returns the previous one. With
// none, MessageBoxW shows nothing and returns 0.
Backend SetBackend(Backend backend);

// The button ids a box of this type can return (IDOK for MB_OK, ...).
std::vector<int> ButtonsOf(UINT type);

// While it lives, every box is recorded and answered with the next scripted
// answer. A box with no answer left, or whose answer is not one of its
// buttons, never blocks: it returns 0 and is listed in Unexpected().
class Script {
 public:
  Script();
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void Answer(int id);
  std::vector<Box> Shown() const;
  std::vector<Box> Unexpected() const;
  // Answers not used yet.
  size_t Pending() const;

 private:
  int Show(const Box& box);
  mutable std::mutex m_;
  std::vector<int> answers_;
  size_t next_ = 0;
  std::vector<Box> shown_;
  std::vector<Box> unexpected_;
  Backend previous_;
};

// The application's name, the caption of AfxMessageBox (the application
// object sets it; by default the program file's name without extension).
std::wstring AppName();
void SetAppName(std::wstring name);

}  // namespace platform::msgbox
