// Dialog boxes from the program's dialog templates (RT_DIALOG resources):
// the dialog window and its controls, the dialog manager's keys, the default
// dialog procedure and dialog units.
#pragma once
#include <win/user.h>
#include <win/window.h>

#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define DS_FIXEDSYS 0x0008u
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define DS_CENTER 0x0800u

#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// The class name of a dialog window.
#define WC_DIALOG L"#32770"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

// Makes the dialog of template `lpTemplateName` (an integer id) and its
// controls on the calling thread, hidden, without WM_INITDIALOG; null with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is no such template. Rectangles
// are in pixels by MapDialogRect.
HWND CreateDialogFromTemplate(LPCWSTR lpTemplateName, HWND hWndParent);

// The dialog manager: Enter clicks the default button (DM_GETDEFID, else the
// BS_DEFPUSHBUTTON child, else IDOK), Escape gives IDCANCEL; other messages
// for the dialog or its controls are dispatched. FALSE for a message that is
// for another window.
BOOL IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
// WM_CLOSE becomes WM_COMMAND IDCANCEL; DM_GETDEFID/DM_SETDEFID; the rest
// as DefWindowProcW.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels with the base units of the dialog font (8 pt):
// 4 horizontal units are 6 px, 8 vertical units are 13 px.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
