// What the memory types' console operations share: the firmware file's
// load, parse and IC-type check, the end of a whole operation, a refused
// step, and a read whose bytes go to a file.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <functional>

#include "flows/EepromConfigInfo.h"
#include "flows/TraceLog.h"

namespace consoleid {
inline constexpr INT32 kLoadFail = 41530;
inline constexpr INT32 kParseFail = 41531;
inline constexpr INT32 kNotThisDevice = 41715;
inline constexpr INT32 kWriteFileFail = 41938;
}  // namespace consoleid

// Progress 100, then PASS with the id; 1.
int PassWith(INT32 nStatus);
// FAIL with the id and the trace's failure line; 0.
int RefuseWith(const CTraceLog& trace, INT32 nStatus, const wchar_t* pszText);

// Equal; with bPaired also 8 and 9 in either order.
bool ICTypeFits(BYTE byFirmware, BYTE byIni, bool bPaired);
// The file's image, parsed and meant for this device; false: refused and posted.
bool LoadFirmwareFile(CEepromConfigInfo& flow, const CTraceLog& trace, const CString& strPath, bool bPaired);

// The file's image against what read() left in the read-back buffer; read()
// posts its PASS before the compare, and a difference is left in
// g_nLastStatus without a message.
int VerifyFile(CEepromConfigInfo& flow, const CTraceLog& trace, const CString& strPath,
               const std::function<int()>& read);

using FileWriter = int (*)(const CString&, const BYTE*, DWORD);
// read() fills the read-back buffer and posts its own PASS. A dump whose
// file was not written is no dump: 0, with its own status.
int ReadToFile(CEepromConfigInfo& flow, const CString& strPath, const std::function<int()>& read, FileWriter write);
