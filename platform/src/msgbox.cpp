// MessageBoxW and AfxMessageBox over the process's message-box back end.
#include <afx/cstring.h>
#include <afx/msgbox.h>
#include <platform/msgbox.h>
#include <win/errors.h>
#include <win/resources.h>
#include <platform/window.h>
#include <win/sync.h>
#include <win/user.h>
#include <win/window.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace platform::msgbox {
namespace {

struct State {
  std::mutex m;
  Backend backend;
  std::wstring appName;
  Script* script = nullptr;  // the innermost living Script
};

// Allocated once and never freed, so message boxes still work while static objects are being
// destroyed at exit.
State& S() {
  static State* s = new State;
  return *s;
}

// Takes the file name without its last extension: "Z:\opt\tool.v2.bin" gives "tool.v2". A path
// without a separator is used whole, since npos + 1 is 0, and a name whose only dot comes first,
// such as ".tool", is kept.
std::wstring ProgramName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  p = p.substr(p.find_last_of(L"\\/") + 1);
  size_t dot = p.rfind(L'.');
  return dot == std::wstring::npos || dot == 0 ? p : p.substr(0, dot);
}

}  // namespace

// Hands back the replaced back end so that the caller can put it back later, as Script does.
Backend SetBackend(Backend backend) {
  std::lock_guard lock(S().m);
  return std::exchange(S().backend, std::move(backend));
}

// The low bits of the type index the table: MB_YESNO | MB_ICONQUESTION is 0x24, masked to 4, which
// gives Yes and No. Kinds past the table have no buttons.
std::vector<int> ButtonsOf(UINT type) {
  static const std::vector<int> kButtons[] = {
      {IDOK},          {IDOK, IDCANCEL},  {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
      {IDYES, IDNO},   {IDRETRY, IDCANCEL}, {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
  };
  UINT kind = type & MB_TYPEMASK;
  return kind < std::size(kButtons) ? kButtons[kind] : std::vector<int>{};
}

Script::Script() {
  previous_ = SetBackend([this](const Box& box) { return Show(box); });
  std::lock_guard lock(S().m);
  previousScript_ = std::exchange(S().script, this);
}

Script::~Script() {
  SetBackend(std::move(previous_));
  std::lock_guard lock(S().m);
  S().script = previousScript_;
}

void Script::Answer(int id) {
  std::lock_guard lock(m_);
  answers_.push_back(id);
}

void Script::Add(Rule rule) {
  std::lock_guard lock(m_);
  rules_.push_back(std::move(rule));
  used_.push_back(false);
}

void Script::AddDialog(DialogRule rule) {
  std::lock_guard lock(m_);
  dialogRules_.push_back(std::move(rule));
  dialogUsed_.push_back(false);
}

void Script::Drive(int templateId) {
  std::lock_guard lock(m_);
  driven_.push_back(templateId);
}

std::vector<Box> Script::Shown() const {
  std::lock_guard lock(m_);
  return shown_;
}

std::vector<Box> Script::Unexpected() const {
  std::lock_guard lock(m_);
  return unexpected_;
}

std::vector<DialogSeen> Script::Dialogs() const {
  std::lock_guard lock(m_);
  return dialogs_;
}

std::vector<DialogSeen> Script::UnexpectedDialogs() const {
  std::lock_guard lock(m_);
  std::vector<DialogSeen> out;
  for (const auto& d : dialogs_)
    if (!d.expected) out.push_back(d);
  return out;
}

// Show moves next_ forward only while answers remain, so the subtraction cannot wrap.
size_t Script::Pending() const {
  std::lock_guard lock(m_);
  return answers_.size() - next_;
}

namespace {

bool Matches(const Rule& r, const Box& box) {
  if (r.caption && *r.caption != box.caption) return false;
  return r.substring ? box.text.find(r.text) != std::wstring::npos : box.text == r.text;
}

// Handles the calling thread's messages for a while on the platform clock,
// as a real box's own loop would.
void Pump(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        return;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    Sleep(1);
  }
}

}  // namespace

int Script::Show(const Box& shownBox) {
  Box box = shownBox;
  box.thread = GetCurrentThreadId();
  std::optional<int> answer;
  DWORD pumpMs = 0;
  std::function<void(const Box&)> onShow;
  {
    std::lock_guard lock(m_);
    for (size_t i = 0; i < rules_.size() && !answer; ++i) {
      if (used_[i] || !Matches(rules_[i], box)) continue;
      used_[i] = !rules_[i].sticky;
      answer = rules_[i].answer;
      pumpMs = rules_[i].pumpMs;
      onShow = rules_[i].onShow;
    }
    if (!answer && next_ < answers_.size()) answer = answers_[next_++];
  }
  if (pumpMs) Pump(pumpMs);
  if (onShow) onShow(box);
  const auto buttons = ButtonsOf(box.type);
  const bool valid = answer && std::find(buttons.begin(), buttons.end(), *answer) != buttons.end();
  box.answer = valid ? *answer : 0;
  std::lock_guard lock(m_);
  shown_.push_back(box);
  if (!valid) unexpected_.push_back(box);
  return box.answer;
}

void Script::DialogShown(HWND dlg, int templateId) {
  DialogSeen seen{GetCurrentThreadId(), templateId};
  std::optional<DialogRule> rule;
  {
    std::lock_guard lock(m_);
    if (std::find(driven_.begin(), driven_.end(), templateId) != driven_.end()) return;
    for (size_t i = 0; i < dialogRules_.size() && !rule; ++i) {
      if (dialogUsed_[i] || dialogRules_[i].templateId != templateId) continue;
      dialogUsed_[i] = !dialogRules_[i].sticky;
      rule = dialogRules_[i];
    }
  }
  seen.expected = rule.has_value();
  if (!rule) {
    rule = DialogRule{templateId, {}, DialogRule::kCloseBox};
  }
  for (const auto& [id, text] : rule->texts) {
    HWND item = GetDlgItem(dlg, id);
    SetWindowTextW(item, text.c_str());
    // A password edit's text stays out of the record.
    const bool secret = (GetWindowLongW(item, GWL_STYLE) & ES_PASSWORD) != 0 && item;
    seen.texts.emplace_back(id, secret ? L"***" : text);
  }
  if (rule->onShow) rule->onShow(dlg);
  seen.press = rule->press;
  switch (rule->press) {
    case DialogRule::kCloseBox:
      platform::PostInput(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case DialogRule::kEnter:
    case DialogRule::kEscape:
      platform::PostInput(dlg, WM_KEYDOWN, rule->press == DialogRule::kEnter ? VK_RETURN : VK_ESCAPE, 0);
      break;
    default:
      // A button that the dialog does not have is pressed as its command.
      if (HWND button = GetDlgItem(dlg, rule->press)) {
        platform::PostInput(button, WM_LBUTTONUP, 0, 0);
      } else if (rule->press > 0) {
        platform::PostInput(dlg, WM_COMMAND, MAKEWPARAM(rule->press, BN_CLICKED), 0);
      }
      break;
  }
  std::lock_guard lock(m_);
  dialogs_.push_back(std::move(seen));
}

void ModalDialogShown(HWND dlg, int templateId) {
  Script* script;
  {
    std::lock_guard lock(S().m);
    script = S().script;
  }
  if (script) script->DialogShown(dlg, templateId);
}

// An empty name counts as not set and falls back to the program's file name.
std::wstring AppName() {
  {
    std::lock_guard lock(S().m);
    if (!S().appName.empty()) return S().appName;
  }
  return ProgramName();
}

void SetAppName(std::wstring name) {
  std::lock_guard lock(S().m);
  S().appName = std::move(name);
}

}  // namespace platform::msgbox

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  platform::msgbox::Backend backend;
  {
    // The back end is copied under the lock but called outside it, so it may open another box or
    // replace the back end without deadlock.
    std::lock_guard lock(platform::msgbox::S().m);
    backend = platform::msgbox::S().backend;
  }
  if (!backend) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // Windows captions a box without a caption "Error".
  platform::msgbox::Box box{owner, text ? text : L"", caption ? caption : L"Error", type};
  return backend(box);
}

int AfxMessageBox(LPCWSTR text, UINT type, UINT) {
  std::wstring caption = platform::msgbox::AppName();
  return MessageBoxW(nullptr, text, caption.c_str(), type);
}

int AfxMessageBox(UINT promptId, UINT type, UINT) {
  CString text;
  text.LoadString(promptId);
  return AfxMessageBox(text.GetString(), type, 0);
}

// The pointer stays valid until the same thread calls this again; other threads have their own
// copy.
LPCWSTR AfxGetAppName() {
  static thread_local std::wstring name;
  name = platform::msgbox::AppName();
  return name.c_str();
}
