// Where message boxes go. A back end shows a box and returns the button id;
// the window and console back ends plug in here. Tests use Script, the
// headless answer source: it records every box and returns scripted answers.
#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <win/types.h>

namespace platform::msgbox {

struct Box {
  HWND owner = nullptr;
  std::wstring text{};
  std::wstring caption{};
  UINT type = 0;
  // Filled in by Script's record: the calling thread and the answer given.
  DWORD thread = 0;
  int answer = 0;
};

// A rule for boxes: the first rule that matches a box answers it, before the
// ordered answers of Script::Answer.
struct Rule {
  std::wstring text{};             // the whole text, or a part of it with substring
  bool substring = false;
  std::optional<std::wstring> caption{};  // when set, the caption must be this
  int answer = 1;                  // IDOK
  bool sticky = false;             // else used once
  DWORD pumpMs = 0;                // the caller's messages are pumped this long first
  std::function<void(const Box&)> onShow{};  // runs on the calling thread before the answer
};

// What Script does to a modal dialog of a template: sets control texts,
// runs the hook (on the dialog's thread, with the live dialog), then presses.
struct DialogRule {
  int templateId = 0;
  std::vector<std::pair<int, std::wstring>> texts{};
  int press = 1;  // a button id, or kCloseBox / kEnter / kEscape
  bool sticky = false;
  std::function<void(HWND)> onShow{};
  static constexpr int kCloseBox = -1;
  static constexpr int kEnter = -2;
  static constexpr int kEscape = -3;
};

// A dialog Script saw; the texts of a password edit are never kept.
struct DialogSeen {
  DWORD thread = 0;
  int templateId = 0;
  std::vector<std::pair<int, std::wstring>> texts{};
  int press = 0;
  bool expected = true;
};

using Backend = std::function<int(const Box&)>;
// Installs a back end for the whole process; returns the previous one. With
// none, MessageBoxW shows nothing and returns 0.
Backend SetBackend(Backend backend);

// The button ids a box of this type can return (IDOK for MB_OK, ...).
std::vector<int> ButtonsOf(UINT type);

// While it lives, every box is recorded and answered by the first rule that
// matches it, else by the next scripted answer. A box with no answer, or
// whose answer is not one of its buttons, never blocks: it returns 0 and is
// listed in Unexpected(). A modal dialog with a rule for its template is
// filled and pressed by it; one without is closed with its close box and
// listed in UnexpectedDialogs(), unless its template is driven (a test
// operates it).
class Script {
 public:
  Script();
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  void Answer(int id);
  void Add(Rule rule);
  void AddDialog(DialogRule rule);
  void Drive(int templateId);
  std::vector<Box> Shown() const;
  std::vector<Box> Unexpected() const;
  std::vector<DialogSeen> Dialogs() const;
  std::vector<DialogSeen> UnexpectedDialogs() const;
  // Answers not used yet.
  size_t Pending() const;

 private:
  int Show(const Box& box);
  void DialogShown(HWND dlg, int templateId);
  friend void ModalDialogShown(HWND dlg, int templateId);
  mutable std::mutex m_;
  std::vector<Rule> rules_;
  std::vector<bool> used_;
  std::vector<DialogRule> dialogRules_;
  std::vector<bool> dialogUsed_;
  std::vector<int> driven_;
  std::vector<DialogSeen> dialogs_;
  Script* previousScript_ = nullptr;
  std::vector<int> answers_;
  size_t next_ = 0;
  std::vector<Box> shown_;
  std::vector<Box> unexpected_;
  Backend previous_;
};

// The headless back end's hook: a modal dialog is up on the calling thread.
void ModalDialogShown(HWND dlg, int templateId);

// The application's name, the caption of AfxMessageBox (the application
// object sets it; by default the program file's name without extension).
std::wstring AppName();
void SetAppName(std::wstring name);

}  // namespace platform::msgbox
