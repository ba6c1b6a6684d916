#include "flows/TraceLog.h"

#include "config/FileUtil.h"

#include <win/console.h>
#include <win/file.h>
#include <win/text.h>

#include <cstdarg>
#include <algorithm>
#include <cwchar>
#include <string>

DWORD g_dwLogMask = 0;  // nothing passes before InitTraceLog
int g_bLogToConsole = 0;
int g_bLogToFile = 0;
HANDLE g_hLogFile = INVALID_HANDLE_VALUE;
CRITICAL_SECTION g_csLog = {};

namespace {

constexpr size_t kLineChars = 512;  // terminator included
wchar_t s_szLine[kLineChars];
// True from InitTraceLog to CloseTraceLog; it pairs each creation of the lock with one deletion.
bool s_bLockReady = false;

// Appends text to the line at len, cut at the end of the buffer.
size_t Append(size_t len, const std::wstring& text) {
  // One place stays reserved for the terminator: at len 500 at most 11 more characters fit and the
  // rest is dropped. Since len never passes 511, the subtraction cannot wrap.
  size_t n = std::min(text.size(), kLineChars - 1 - len);
  std::wmemcpy(s_szLine + len, text.data(), n);
  len += n;
  s_szLine[len] = 0;
  return len;
}

// The log file holds UTF-16 text; wide characters here are 32-bit.
void WriteFileUtf16(const wchar_t* text, size_t len) {
  std::u16string out;
  for (size_t i = 0; i < len; ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    // Such a character needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives 0xD83D
    // and then 0xDE00.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  DWORD written = 0;
  WriteFile(g_hLogFile, out.data(), static_cast<DWORD>(out.size() * sizeof(char16_t)), &written, nullptr);
}

void Emit(const CTraceLog& rec, bool prefixed, const wchar_t* fmt, va_list ap) {
  // Tested before the lock is touched, so a zero mask also keeps calls away from a lock that has
  // not been created.
  if ((static_cast<DWORD>(rec.m_nCategory) & g_dwLogMask) == 0) return;
  DWORD tid = GetCurrentThreadId();
  DWORD tick = GetTickCount();
  EnterCriticalSection(&g_csLog);
  size_t len = 0;
  s_szLine[0] = 0;
  if (prefixed) {
    len = Append(len, win::Format(L"(%X-%d):", tid, tick));
    len = Append(len, rec.m_pszName ? rec.m_pszName : L"");
    len = Append(len, L":> ");
  }
  if (fmt && *fmt) len = Append(len, win::FormatV(fmt, ap));
  // The extra character needs a free place: "ab\n" grows from 3 to 4, but a line already at 511
  // keeps its bare "\n".
  if (len > 0 && s_szLine[len - 1] == L'\n' && len + 1 < kLineChars) {
    s_szLine[len - 1] = L'\r';
    s_szLine[len++] = L'\n';
    s_szLine[len] = 0;
  }
  if (g_bLogToConsole && len > 0) win::console::Write(std::wstring_view(s_szLine, len));
  if (g_bLogToFile && g_hLogFile != INVALID_HANDLE_VALUE && g_hLogFile != nullptr) WriteFileUtf16(s_szLine, len);
  LeaveCriticalSection(&g_csLog);
}

}  // namespace

CTraceLog::CTraceLog(const wchar_t* pszName, int bEnabled, int nCategory)
    : m_pszName(pszName), m_bEnabled(bEnabled), m_nCategory(nCategory) {
  // The flag governs just the entry and exit lines; other prints with this record depend on the
  // mask alone.
  if (m_bEnabled) Print(*this, L"START --->>>\n");
}

CTraceLog::~CTraceLog() {
  if (m_bEnabled) Print(*this, L"EXIT <<<---\n");
}

void CTraceLog::Print(const CTraceLog& rec, const wchar_t* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  Emit(rec, true, pszFormat, ap);
  va_end(ap);
}

void CTraceLog::PrintRaw(const CTraceLog& rec, const wchar_t* pszFormat, ...) {
  va_list ap;
  va_start(ap, pszFormat);
  Emit(rec, false, pszFormat, ap);
  va_end(ap);
}

void InitTraceLog() {
  CString path;
  GetModuleDir(path);
  // Without a program folder there is no Log.txt of it to touch.
  const DWORD attrs = path.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path + L"Log.txt");
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path + L"Log.txt", attrs & ~FILE_ATTRIBUTE_READONLY);
  g_bLogToConsole = 1;
  g_bLogToFile = 0;
  // A second start-up (tests) keeps the lock it has: re-initialising a live one is not allowed.
  if (!s_bLockReady) InitializeCriticalSection(&g_csLog);
  s_bLockReady = true;
  g_dwLogMask = 7;
}

void CloseTraceLog() {
  if (g_hLogFile != INVALID_HANDLE_VALUE && g_hLogFile != nullptr) {
    FlushFileBuffers(g_hLogFile);
    CloseHandle(g_hLogFile);
  }
  // With the handle reset here and s_bLockReady cleared below, a second call closes and deletes
  // nothing.
  g_hLogFile = INVALID_HANDLE_VALUE;
  g_bLogToFile = 0;
  g_dwLogMask = 0;  // tracing after exit is not allowed: keep it from reaching the deleted lock
  if (s_bLockReady) DeleteCriticalSection(&g_csLog);
  s_bLockReady = false;
}
