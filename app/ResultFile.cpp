#include "app/ResultFile.h"

bool IsResultFileOpen(const CFile& file) { return file.m_hFile != INVALID_HANDLE_VALUE; }

bool WriteResultText(CStdioFile& file, LPCWSTR pszText) {
  if (!IsResultFileOpen(file)) return true;
  try {
    file.WriteString(pszText);
  } catch (CFileException* e) {
    e->Delete();
    return false;
  }
  return true;
}

void AbortResultFile(CStdioFile& file) {
  if (IsResultFileOpen(file)) file.Abort();
}

bool CloseResultFileChecked(CStdioFile& file) {
  if (!IsResultFileOpen(file)) return true;
  try {
    file.Close();
  } catch (CFileException* e) {
    e->Delete();
    file.Abort();
    return false;
  }
  return true;
}

CString ResultFilePathIn(const CString& strFolder) { return strFolder + L"\\" + kResultFile; }

bool OpenResultTextFile(CStdioFile& file, const CString& strFolder, UINT nShare) {
  return file.Open(ResultFilePathIn(strFolder), CFile::modeCreate | CFile::modeReadWrite | nShare | CFile::typeText) !=
         FALSE;
}
