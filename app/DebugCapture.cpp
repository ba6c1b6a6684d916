#include "app/DebugCapture.h"

#include <win/console.h>
#include <win/file.h>
#include <win/memory.h>
#include <win/sync.h>

#include <cstring>

#include "config/FileUtil.h"

std::atomic<int> g_bDebugThreadExit{0};
HANDLE g_hDebugThreadDone = nullptr;
HANDLE g_hDebugThreadStop = nullptr;
HANDLE g_hDebugLogFile = INVALID_HANDLE_VALUE;

namespace {

// The protocol's buffer: the sender's process id (little-endian), then the
// text up to a zero byte.
constexpr DWORD kBufferSize = 4096;
constexpr DWORD kPidSize = 4;
constexpr DWORD kStopWaitMs = 2000;

// Runs its action when the scope ends, on every way out of the thread.
template <class F>
class AtExit {
 public:
  explicit AtExit(F f) : f_(f) {}
  ~AtExit() { f_(); }
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  F f_;
};

void CloseIfOpen(HANDLE h) {
  if (h) CloseHandle(h);
}

void CloseLogFile() {
  if (g_hDebugLogFile == INVALID_HANDLE_VALUE) return;
  CloseHandle(g_hDebugLogFile);
  g_hDebugLogFile = INVALID_HANDLE_VALUE;
}

DWORD SenderOf(const BYTE* pBuffer) {
  DWORD pid = 0;
  for (DWORD i = 0; i < kPidSize; ++i) pid |= static_cast<DWORD>(pBuffer[i]) << (8 * i);
  return pid;
}

void AppendMessage(const BYTE* pBuffer) {
  const char* pText = reinterpret_cast<const char*>(pBuffer + kPidSize);
  // A sender that left no zero byte ends at the buffer's end.
  const DWORD dwLen = static_cast<DWORD>(strnlen(pText, kBufferSize - kPidSize));
  DWORD dwWritten = 0;
  if (dwLen) WriteFile(g_hDebugLogFile, pText, dwLen, &dwWritten, nullptr);
}

}  // namespace

DWORD DebugOutputCaptureThread(LPVOID) {
  AtExit setDone([] {
    if (g_hDebugThreadDone) SetEvent(g_hDebugThreadDone);
  });
  CString strPath;
  GetModuleDir(strPath);
  CloseLogFile();
  // No program folder (too long a path): no file rather than one elsewhere.
  if (strPath.IsEmpty()) return 0;
  strPath += L"DebugLog.txt";
  g_hDebugLogFile = CreateFileW(strPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                FILE_FLAG_WRITE_THROUGH, nullptr);
  if (g_hDebugLogFile == INVALID_HANDLE_VALUE) return 0;
  AtExit closeFile(CloseLogFile);

  HANDLE hBufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  if (!hBufferReady) {
    WinPrintf(L"ERROR: CreateEvent DBWIN_BUFFER_READY\n");
    return 1;
  }
  AtExit closeBufferReady([&] { CloseHandle(hBufferReady); });
  HANDLE hDataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  if (!hDataReady) {
    WinPrintf(L"ERROR: CreateEvent DBWIN_DATA_READY\n");
    return 1;
  }
  AtExit closeDataReady([&] { CloseHandle(hDataReady); });
  HANDLE hBuffer = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER");
  if (!hBuffer) {
    WinPrintf(L"ERROR: CreateFileMapping DBWIN_BUFFER\n");
    return 1;
  }
  AtExit closeBuffer([&] { CloseHandle(hBuffer); });
  // The whole protocol buffer or nothing: the scan below stays inside it.
  const auto* pBuffer = static_cast<const BYTE*>(MapViewOfFile(hBuffer, FILE_MAP_READ, 0, 0, kBufferSize));
  if (!pBuffer) {
    WinPrintf(L"ERROR: MapViewOfFile\n");
    return 1;
  }
  AtExit unmap([&] { UnmapViewOfFile(pBuffer); });

  SetEvent(hBufferReady);
  const DWORD dwOwnPid = GetCurrentProcessId();
  WinPrintf(L"Tracing PID: %d\n", dwOwnPid);
  // Data first: a message already sent when the end is asked for is kept.
  const HANDLE waits[] = {hDataReady, g_hDebugThreadStop};
  while (!g_bDebugThreadExit) {
    SetEvent(hBufferReady);
    const DWORD dwWait = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (dwWait == WAIT_OBJECT_0 + 1) break;
    if (dwWait != WAIT_OBJECT_0) {
      WinPrintf(L"ERROR: WaitForSingleObject\n");
      return 1;
    }
    if (SenderOf(pBuffer) == dwOwnPid) AppendMessage(pBuffer);
  }
  return 0;
}

HANDLE StartDebugOutputCapture() {
  g_bDebugThreadExit = 0;
  g_hDebugThreadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_hDebugThreadStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE hThread = nullptr;
  if (g_hDebugThreadDone && g_hDebugThreadStop)
    hThread = CreateThread(nullptr, 0, DebugOutputCaptureThread, nullptr, 0, nullptr);
  if (hThread) return hThread;
  CloseIfOpen(g_hDebugThreadDone);
  CloseIfOpen(g_hDebugThreadStop);
  g_hDebugThreadDone = g_hDebugThreadStop = nullptr;
  return nullptr;
}

void StopDebugOutputCapture() {
  g_bDebugThreadExit = 1;
  if (g_hDebugThreadStop) SetEvent(g_hDebugThreadStop);
  WinPrintf(L"Exit Debug Thread");
  if (!g_hDebugThreadDone || WaitForSingleObject(g_hDebugThreadDone, kStopWaitMs) != WAIT_OBJECT_0) return;
  ResetEvent(g_hDebugThreadDone);
  CloseHandle(g_hDebugThreadDone);
  CloseHandle(g_hDebugThreadStop);
  g_hDebugThreadDone = g_hDebugThreadStop = nullptr;
}
