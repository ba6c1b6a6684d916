// The trace log: a record on the stack of a traced function names it, says
// whether entry and exit are logged and gives the line's category, which
// g_dwLogMask filters. Every line is built in one buffer under g_csLog and
// written to standard output.
#pragma once
#include <win/sync.h>
#include <win/types.h>

// Categories of a record.
#define TRACE_CAT_UI 1
#define TRACE_CAT_FLOW 2
#define TRACE_CAT_OTP 4

extern DWORD g_dwLogMask;
extern int g_bLogToConsole;
extern int g_bLogToFile;
extern HANDLE g_hLogFile;
extern CRITICAL_SECTION g_csLog;

class CTraceLog {
 public:
  // With bEnabled set, logs "START --->>>" now and "EXIT <<<---" when the
  // record is destroyed, also when its function is left by an exception.
  CTraceLog(const wchar_t* pszName, int bEnabled, int nCategory);
  ~CTraceLog();
  CTraceLog(const CTraceLog&) = delete;
  CTraceLog& operator=(const CTraceLog&) = delete;

  // "(thread id-tick count):name:> message"; a final "\n" becomes "\r\n" when it fits.
  // The format is the caller's constant text; outside texts go in as arguments.
  static void Print(const CTraceLog& rec, const wchar_t* pszFormat, ...);
  // The message alone.
  static void PrintRaw(const CTraceLog& rec, const wchar_t* pszFormat, ...);

  const wchar_t* m_pszName;
  int m_bEnabled;
  int m_nCategory;
};

// Start-up: clears the read-only attribute of Log.txt in the program folder,
// console output on, file output off, the lock, mask 7.
void InitTraceLog();
// Exit: flushes and closes g_hLogFile when open and deletes the lock.
void CloseTraceLog();
