// The window messages the flows post to the main window, and the thread
// messages the main window posts to the worker thread.
#pragma once
#include <win/messages.h>

// To the main window; wParam carries a status id, a percentage or 0.
#define WM_MP_CLEARSTATUS (WM_USER + 0x11)
#define WM_MP_THREADEXIT (WM_USER + 0x12)
#define WM_MP_PROGRESS (WM_USER + 0x13)
#define WM_MP_FAIL (WM_USER + 0x14)
#define WM_MP_ERRORBOX (WM_USER + 0x15)
#define WM_MP_PASS (WM_USER + 0x16)
#define WM_MP_STATUS (WM_USER + 0x17)
#define WM_MP_DEVICEINFO (WM_USER + 0x18)
#define WM_MP_FWCHECKED (WM_USER + 0x1A)
#define WM_MP_FWPARSED (WM_USER + 0x1B)
#define WM_MP_DEVICEOPENED (WM_USER + 0x1F)

// To the worker thread's queue.
#define WM_THREAD_CLEARSTATUS (WM_USER + 0x30)
#define WM_THREAD_DOWNLOAD (WM_USER + 0x31)
#define WM_THREAD_ERASE (WM_USER + 0x32)
#define WM_THREAD_UPDATE (WM_USER + 0x33)
#define WM_THREAD_READ (WM_USER + 0x34)
#define WM_THREAD_DEVICEINFO (WM_USER + 0x35)
#define WM_THREAD_RESERVED1 (WM_USER + 0x36)
#define WM_THREAD_TOOLDOWNLOAD (WM_USER + 0x37)
#define WM_THREAD_TOOLERASE (WM_USER + 0x38)
#define WM_THREAD_GETFWVERSION (WM_USER + 0x3A)
#define WM_THREAD_MATCHFWICTYPE (WM_USER + 0x3B)
#define WM_THREAD_SEARCHDEVICE (WM_USER + 0x3C)
#define WM_THREAD_LISTAFTERRESET (WM_USER + 0x3D)
#define WM_THREAD_CHECKFW (WM_USER + 0x3E)
#define WM_THREAD_RESERVED2 (WM_USER + 0x3F)
#define WM_THREAD_CLOSEDEVICE (WM_USER + 0x41)
#define WM_THREAD_OPENDEVICE (WM_USER + 0x42)
#define WM_THREAD_DEVICEINFO2 (WM_USER + 0x43)
#define WM_THREAD_DETECTICTYPE (WM_USER + 0x45)
