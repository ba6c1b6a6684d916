// MessageBoxW and AfxMessageBox over the process's message-box back end.
#include <afx/cstring.h>
#include <afx/msgbox.h>
#include <platform/msgbox.h>
#include <win/errors.h>
#include <win/resources.h>
#include <win/user.h>

#include <algorithm>
#include <utility>

namespace platform::msgbox {
namespace {

struct State {
  std::mutex m;
  Backend backend;
  std::wstring appName;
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

// The installed back end captures this object's address. Nested scripts must end in reverse order,
// or a destructor would restore the wrong back end.
Script::Script() {
  previous_ = SetBackend([this](const Box& box) { return Show(box); });
}

Script::~Script() { SetBackend(std::move(previous_)); }

void Script::Answer(int id) {
  std::lock_guard lock(m_);
  answers_.push_back(id);
}

std::vector<Box> Script::Shown() const {
  std::lock_guard lock(m_);
  return shown_;
}

std::vector<Box> Script::Unexpected() const {
  std::lock_guard lock(m_);
  return unexpected_;
}

// Show moves next_ forward only while answers remain, so the subtraction cannot wrap.
size_t Script::Pending() const {
  std::lock_guard lock(m_);
  return answers_.size() - next_;
}

// Every box is recorded as shown. One with no answer left, or whose answer is not among its
// buttons, is also recorded as unexpected and returns 0, the value MessageBoxW uses for failure.
int Script::Show(const Box& box) {
  std::lock_guard lock(m_);
  shown_.push_back(box);
  auto buttons = ButtonsOf(box.type);
  if (next_ >= answers_.size()) {
    unexpected_.push_back(box);
    return 0;
  }
  // The answer is used up even if it does not fit the box, so the next box gets the next answer.
  int answer = answers_[next_++];
  if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
    unexpected_.push_back(box);
    return 0;
  }
  return answer;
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
