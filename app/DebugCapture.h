// Debug-output capture ("Debug Log"): for the run, the program is the
// debug-output monitor and copies the debug strings of its own process into
// DebugLog.txt in the program folder, byte for byte.
#pragma once
#include <win/types.h>

#include <atomic>

// Set by the end to ask the thread to end.
extern std::atomic<int> g_bDebugThreadExit;
// Manual reset; the thread sets it on every way out.
extern HANDLE g_hDebugThreadDone;
// Manual reset; the end sets it so that the thread's wait ends at once.
extern HANDLE g_hDebugThreadStop;
// DebugLog.txt while the thread runs, else INVALID_HANDLE_VALUE.
extern HANDLE g_hDebugLogFile;

// 0 after the end was asked for or when DebugLog.txt cannot be created, 1
// after a failure of the protocol's objects. The parameter is not used.
DWORD DebugOutputCaptureThread(LPVOID);

// Start-up: clears the exit flag, makes the done and stop events and starts
// the thread; its handle, or null when it could not be started.
HANDLE StartDebugOutputCapture();
// The end: asks the thread to end and waits for it, bounded; the events are
// closed once it has ended (a thread still running keeps them).
void StopDebugOutputCapture();
