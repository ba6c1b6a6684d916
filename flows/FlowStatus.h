// The last status id and the one way the flows report to the front end:
// messages posted to the main window.
#pragma once
#include <win/types.h>

#include <atomic>

#include "flows/FlowMessages.h"

// wParam of the last message posted through PostToMainWnd (a status id, a
// percentage or 0), cleared for the success ids that end a whole operation.
// Written by the thread that runs the flow, read by the UI thread.
extern std::atomic<INT32> g_nLastStatus;

// The seven success ids that leave 0 behind.
bool IsClearingSuccessId(INT32 nStatus);

// Posts to the main window when there is one (never sends) and keeps wParam
// as the last status, except for WM_MP_THREADEXIT, which only clears a
// success id still held.
void PostToMainWnd(UINT nMsg, WPARAM wParam, LPARAM lParam);

// True when the main window's stop flag is 1; false without a main window.
bool IsStopRequested();
