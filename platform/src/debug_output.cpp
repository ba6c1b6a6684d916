// OutputDebugString's sending side of the debug-output protocol: senders take
// turns through "DBWinMutex", wait (bounded) until the monitor says the
// buffer may be filled, write their process id and the text, and tell the
// monitor. Without a monitor the text goes nowhere.
#include <win/console.h>
#include <win/memory.h>
#include <win/sync.h>
#include <win/text.h>

#include <cstring>
#include <string>

namespace {

constexpr DWORD kBufferSize = 4096;
constexpr DWORD kTextMax = kBufferSize - sizeof(DWORD) - 1;
// Windows gives a busy monitor about ten seconds.
constexpr DWORD kMonitorWaitMs = 10000;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_;
};

void FillBuffer(BYTE* buffer, std::string_view text) {
  const DWORD pid = GetCurrentProcessId();
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<BYTE>(pid >> (8 * i));
  const size_t n = text.size() < kTextMax ? text.size() : kTextMax;
  std::memcpy(buffer + 4, text.data(), n);
  buffer[4 + n] = 0;
}

void SendToMonitor(std::string_view text) {
  Handle turn(CreateMutexW(nullptr, FALSE, L"DBWinMutex"));
  if (!turn || WaitForSingleObject(turn.get(), INFINITE) == WAIT_FAILED) return;
  {
    Handle bufferReady(OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY"));
    Handle dataReady(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"DBWIN_DATA_READY"));
    Handle buffer(OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"DBWIN_BUFFER"));
    void* view = bufferReady && dataReady && buffer ? MapViewOfFile(buffer.get(), FILE_MAP_WRITE, 0, 0, kBufferSize) : nullptr;
    if (view && WaitForSingleObject(bufferReady.get(), kMonitorWaitMs) == WAIT_OBJECT_0) {
      FillBuffer(static_cast<BYTE*>(view), text);
      SetEvent(dataReady.get());
    }
    if (view) UnmapViewOfFile(view);
  }
  ReleaseMutex(turn.get());
}

void Send(std::string_view text) {
  const DWORD lastError = GetLastError();
  if (!win::console::WriteDebug(text)) SendToMonitor(text);
  SetLastError(lastError);
}

}  // namespace

void OutputDebugStringA(LPCSTR text) {
  if (text) Send(text);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) Send(win::WideToAnsi(text));
}
