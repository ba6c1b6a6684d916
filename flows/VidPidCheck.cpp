/*
 * Decides by substring search whether a device text matches a list line, with both sides
 * upper-cased and the line trimmed. The built-in check cuts off the REV part, so it accepts any
 * revision of a listed device, while the file check needs the whole line, REV included. Either
 * search stops at its first match. The firmware check uses no list and compares two texts of the
 * current flow, case included.
 */
#include "flows/VidPidCheck.h"

#include <afx/file.h>
#include <afx/msgbox.h>
#include <win/file.h>

#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "flows/FlowFactory.h"

namespace {

constexpr wchar_t kListFileName[] = L"VidPidList.ini";
constexpr UINT kLineChars = 260;

CString Normalised(CString strLine) {
  strLine.MakeUpper();
  strLine.Trim();
  return strLine;
}

// The text is taken by value so it can be upper-cased here; the piece must arrive in upper case
// already.
bool ContainsNoCase(CString strText, const CString& strUpperPiece) {
  strText.MakeUpper();
  return strText.Find(strUpperPiece) >= 0;
}

// A built-in entry keeps its VID and PID: the "&" before "REV" goes too.
CString WithoutRev(const CString& strPiece) {
  const int nRev = strPiece.Find(L"REV");
  if (nRev < 0) return strPiece;
  // In "VID_1234&PID_5678&REV_0100" REV is at 18, so the 17 characters "VID_1234&PID_5678" remain.
  return strPiece.Left(nRev - 1);
}

}  // namespace

int CheckVidPidBuiltIn(const CString& strDevText) {
  CString strList;
  {
    // The guard covers just the fetch of the list; the search below runs on the local string.
    ICTypeTableGuard lock(ICTypeTableLock());
    if (CICTypeIni* pList = GetVidPidIni()) strList = pList->GetLoadedText();
  }
  int nPos = 0;
  // Tokenize sets nPos to -1 when no piece is left, so the position ends the loop, not an empty
  // piece.
  for (CString strPiece = strList.Tokenize(L"\r\n", nPos); nPos >= 0; strPiece = strList.Tokenize(L"\r\n", nPos)) {
    const CString strEntry = WithoutRev(Normalised(strPiece));
    // An empty entry would be in every text.
    if (strEntry.IsEmpty()) continue;
    if (ContainsNoCase(strDevText, strEntry)) return 1;
  }
  return 0;
}

int CheckVidPidFile(const CString& strDevText) {
  CString strPath;
  GetModuleDir(strPath);
  strPath += kListFileName;
  return CheckVidPidFileAt(strPath, strDevText);
}

int CheckVidPidFileAt(const CString& strPath, const CString& strDevText) {
  CString strMessage;
  if (GetFileAttributesW(strPath) == INVALID_FILE_ATTRIBUTES) {
    strMessage.Format(L"%s does not exist", strPath.GetString());
    AfxMessageBox(strMessage);
    return 0;
  }
  CStdioFile file;
  if (!file.Open(strPath, CFile::modeRead)) {
    strMessage.Format(L"Fail to open file %s", strPath.GetString());
    AfxMessageBox(strMessage);
    return 0;
  }
  wchar_t szLine[kLineChars];
  while (file.ReadString(szLine, kLineChars)) {
    const CString strEntry = Normalised(CString(szLine));
    if (strEntry.IsEmpty() || strEntry.Find(L"REV") < 0) continue;
    if (ContainsNoCase(strDevText, strEntry)) {
      file.Close();
      return 1;
    }
  }
  file.Close();
  return 0;
}

int CheckVidPidFirmware() {
  const CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) return 0;
  return pFlow->m_strDevVidPid == pFlow->m_strFwVidPid ? 1 : 0;
}
