#include "app/BurnResult.h"

#include <afx/msgbox.h>
#include <win/user.h>

#include "config/FileUtil.h"

CString FormatBurnResultLine(const std::tm& time, const CString& strSN, bool bPass, int nLastStatus) {
  char szTime[64] = {};
  std::strftime(szTime, sizeof szTime, "%Y-%m-%d,       %H:%M:%S,         ", &time);
  CString strTime = StringToCString(szTime);
  CString strSNField, strResult, strError, strLine;
  // The comma is joined before padding, so "A1" becomes "A1," and 24 blanks. A longer serial
  // number pushes the later columns right.
  strSNField.Format(L"%-27s", (strSN + L",").GetString());
  strResult.Format(L"%-9s", bPass ? L"Pass," : L"Fail,");
  strError.Format(L"%d:", nLastStatus);
  strLine.Format(L"%s%s%s%s\r\n", strTime.GetString(), strSNField.GetString(), strResult.GetString(),
                 strError.GetString());
  return strLine;
}

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  // localtime returns a pointer to a shared static buffer, so the result is copied out before
  // another call can overwrite it.
  return *std::localtime(&now);
}

bool OpenBurnResultFile(CStdioFile& file, HWND hOwner) {
  CString strPath = kBurnResultFile;
  const bool bExists = FileExists(strPath) != 0;
  const UINT nMode = CFile::modeReadWrite | CFile::typeText | CFile::shareDenyNone |
                     (bExists ? 0u : static_cast<UINT>(CFile::modeCreate));
  if (!file.Open(kBurnResultFile, nMode)) {
    MessageBoxW(hOwner, kCantOpenBurnResult, AfxGetAppName(), MB_OK);
    return false;
  }
  // A file open but not at its end or without its header would take the
  // line in the wrong place: no line rather than a wrong one.
  try {
    file.SeekToEnd();
    if (!bExists) {
      file.WriteString(kBurnHeader1);
      file.WriteString(kBurnHeader2);
    }
  } catch (CFileException* e) {
    e->Delete();
    file.Abort();
    return false;
  }
  return true;
}
