// Whether a device's "VID_%04X&PID_%04X&REV_%04X" text is one the tool may
// program: the built-in list, the list file beside the program, or the
// VID/PID record of the loaded firmware.
#pragma once
#include <afx/cstring.h>

// 1 when a line of the built-in list (REV part cut off) is in the text.
int CheckVidPidBuiltIn(const CString& strDevText);
// 1 when a line of "VidPidList.ini" in the program folder that carries a REV
// is in the text; 0, after a message box, when the file is missing or unreadable.
int CheckVidPidFile(const CString& strDevText);
// The same for a list file anywhere (the one above is this with its path).
int CheckVidPidFileAt(const CString& strPath, const CString& strDevText);
// 1 when g_pDevFlow's device VID/PID text equals its firmware's exactly.
int CheckVidPidFirmware();
