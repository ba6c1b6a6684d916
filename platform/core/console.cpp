#include <win/console.h>
#include <win/text.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace win::console {
namespace {

std::mutex& SinkMutex() {
  static std::mutex m;
  return m;
}

void StdoutSink(std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

Sink& CurrentSink() {
  static Sink sink = StdoutSink;
  return sink;
}

Sink& CurrentDebugSink() {
  // Starts empty, so debug text is dropped until SetDebugSink installs a receiver.
  static Sink sink;
  return sink;
}

}  // namespace

void Write(std::string_view utf8) {
  std::lock_guard lock(SinkMutex());
  if (CurrentSink()) CurrentSink()(utf8);
}

void Write(std::wstring_view text) { Write(std::string_view(WideToAnsi(text))); }

void Flush() {
  std::lock_guard lock(SinkMutex());
  std::fflush(stdout);
}

Sink SetSink(Sink sink) {
  std::lock_guard lock(SinkMutex());
  Sink old = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return old;
}

Sink SetDebugSink(Sink sink) {
  std::lock_guard lock(SinkMutex());
  Sink old = std::move(CurrentDebugSink());
  CurrentDebugSink() = std::move(sink);
  return old;
}

bool WriteDebug(std::string_view utf8) {
  std::lock_guard lock(SinkMutex());
  if (!CurrentDebugSink()) return false;
  CurrentDebugSink()(utf8);
  return true;
}

// Has its own mutex, so Text and Clear need not wait for the sink mutex.
struct Capture::State {
  mutable std::mutex m;
  std::string text;
};

Capture::Capture() : state_(new State) {
  State* st = state_;
  previous_ = SetSink([st](std::string_view s) {
    std::lock_guard lock(st->m);
    st->text.append(s);
  });
}

Capture::~Capture() {
  // Must precede the delete: SetSink waits for a running Write, after which the console no longer
  // uses the sink that points to this state. Nested captures have to end in reverse order, since
  // each restores the sink it found.
  SetSink(std::move(previous_));
  delete state_;
}

std::string Capture::Text() const {
  std::lock_guard lock(state_->m);
  return state_->text;
}

void Capture::Clear() {
  std::lock_guard lock(state_->m);
  state_->text.clear();
}

}  // namespace win::console

int WinPrintf(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::wstring s = win::FormatV(fmt, ap);
  va_end(ap);
  win::console::Write(std::wstring_view(s));
  // Counts wide characters, not the bytes written after conversion.
  return static_cast<int>(s.size());
}

int WinPrintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = win::FormatV(fmt, ap);
  va_end(ap);
  win::console::Write(std::string_view(s));
  return static_cast<int>(s.size());
}
