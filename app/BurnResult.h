// burn_result.txt, the cumulative log of the downloads: two header lines when
// the file is new, then one fixed-width line per outcome. Both front ends
// write it through a text-mode stream, which stores each "\n" as CR LF.
#pragma once
#include <afx/cstring.h>
#include <afx/file.h>

#include <ctime>
#include <string>

inline constexpr wchar_t kBurnResultFile[] = L"burn_result.txt";
inline constexpr wchar_t kBurnHeader1[] =
    L"Update date       Update Time       Serial number              Result   ErrCode\r\n";
inline constexpr wchar_t kBurnHeader2[] =
    L"================  ================  =========================  =======  =======\r\n";
inline constexpr wchar_t kCantOpenBurnResult[] = L"Can't Open burn_result.txt";

// One line: date and time, the serial number and a comma padded to 27, the
// result padded to 9, the status and a colon. Nothing is cut.
CString FormatBurnResultLine(const std::tm& time, const CString& strSN, bool bPass, int nLastStatus);
// The local time now.
std::tm LocalTimeNow();

// Opens burn_result.txt of the current folder at its end, creating it with
// the two header lines when it is not there yet. A failed open shows the
// "Can't Open" box (owned by hOwner, captioned with the application's name)
// and gives false; a failed seek or header write gives false with the file
// closed.
bool OpenBurnResultFile(CStdioFile& file, HWND hOwner = nullptr);
