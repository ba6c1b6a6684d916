// What the console mode prints and the files it records the run in.
#include <afx/msgbox.h>
#include <win/console.h>
#include <win/text.h>
#include <win/user.h>

#include "app/BurnResult.h"
#include "app/ParseArg.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"

namespace {

constexpr int kConsoleChars = 259;
constexpr wchar_t kResultFile[] = L"Result.txt";

constexpr const wchar_t* kUsageLines[] = {
    L"-s -l file.qfw -sn Generic : Save SN and Write the data in the binary file to FLASH.\n",
    L"-s : Find Current FW And Download FW.\n",
    L"-f file.qfw -write: Write the data in the binary file to FLASH.\n",
    L"-f file.qfw -verify: Verify the data in the binary file with FLASH.\n",
    L"-f file.qfw -erase: Erase the flash data.\n",
    L"_f file.qfw -version: Get the device FW Version.\n",
    L"-f file.qfw: Write the data in the binary file to FLASH.\n",
};

bool IsOpen(const CFile& file) { return file.m_hFile != INVALID_HANDLE_VALUE; }

// False when the text could not be written; a file not open takes nothing.
bool WriteText(CStdioFile& file, LPCWSTR pszText) {
  if (!IsOpen(file)) return true;
  try {
    file.WriteString(pszText);
  } catch (CFileException* e) {
    e->Delete();
    return false;
  }
  return true;
}

void CloseFile(CStdioFile& file) {
  if (IsOpen(file)) file.Abort();
}

// False when the close (which flushes) failed; the file is closed either way.
bool CloseChecked(CStdioFile& file) {
  if (!IsOpen(file)) return true;
  try {
    file.Close();
  } catch (CFileException* e) {
    e->Delete();
    file.Abort();
    return false;
  }
  return true;
}

}  // namespace

CParseArg::~CParseArg() {
  CloseFile(m_fileResult);
  CloseFile(m_fileBurn);
}

void CParseArg::PrintMessage(const CString& strText) {
  if (m_nConsole > 0) {
    const std::wstring text(strText.GetString());
    win::console::Write(win::WideToAnsi(text.substr(0, kConsoleChars)));
  }
  if (!WriteText(m_fileResult, strText)) m_bResultLost = true;
}

void CParseArg::PrintPrompt() { PrintFormat(L"%s>", m_strResultDir.GetString()); }

CString CParseArg::ResultFilePath() const { return m_strResultDir + L"\\" + kResultFile; }

void CParseArg::OpenResultFile() {
  CloseFile(m_fileResult);
  m_bResultLost = !m_fileResult.Open(ResultFilePath(), CFile::modeCreate | CFile::modeReadWrite |
                                                           CFile::shareDenyNone | CFile::typeText);
}

bool CParseArg::CloseResultFile(LPCWSTR pszVerdict) {
  if (!WriteText(m_fileResult, pszVerdict)) m_bResultLost = true;
  if (!CloseChecked(m_fileResult)) m_bResultLost = true;
  return !m_bResultLost;
}

bool CParseArg::WriteBurnResult(int bPass) {
  const CString strSN = g_pDevFlow ? g_pDevFlow->m_strSN : CString();
  const bool bWritten =
      WriteText(m_fileBurn, FormatBurnResultLine(LocalTimeNow(), strSN, bPass != 0, g_nLastStatus.load()));
  return CloseChecked(m_fileBurn) && bWritten;
}

void CParseArg::ReportUnrecorded(const CString& strFile) {
  WinPrintf(L"Can't write %s: the verdict is not recorded, the run fails\n", strFile.GetString());
}

void CParseArg::ShowUsage() {
  CString strText;
  for (const wchar_t* pszLine : kUsageLines) strText += pszLine;
  MessageBoxW(nullptr, strText, GetMemoryTypeCaption(g_nMemoryType.load()), MB_OK);
}

void CParseArg::AttachParentConsole() {
  // Set even when no console is there: the messages then go nowhere visible.
  m_nConsole = 1;
  // This process writes to the console it was started from through the one
  // console sink: standard output and input are already the parent's.
}

void CParseArg::SetHubLocation(DWORD dwPort, DWORD dwHub) {
  m_dwHubPort = dwPort;
  m_dwHubDevInst = dwHub;
}
