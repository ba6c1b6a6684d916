// What the console mode prints and the files it records the run in.
#include <afx/msgbox.h>
#include <win/console.h>
#include <win/text.h>
#include <win/user.h>

#include "app/BurnResult.h"
#include "app/ParseArg.h"
#include "app/ResultFile.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"

namespace {

constexpr int kConsoleChars = 259;

constexpr const wchar_t* kUsageLines[] = {
    L"-s -l file.qfw -sn Generic : Save SN and Write the data in the binary file to FLASH.\n",
    L"-s : Find Current FW And Download FW.\n",
    L"-f file.qfw -write: Write the data in the binary file to FLASH.\n",
    L"-f file.qfw -verify: Verify the data in the binary file with FLASH.\n",
    L"-f file.qfw -erase: Erase the flash data.\n",
    L"_f file.qfw -version: Get the device FW Version.\n",
    L"-f file.qfw: Write the data in the binary file to FLASH.\n",
};

}  // namespace

CParseArg::~CParseArg() {
  AbortResultFile(m_fileResult);
  AbortResultFile(m_fileBurn);
}

void CParseArg::PrintMessage(const CString& strText) {
  if (m_nConsole > 0) {
    const std::wstring text(strText.GetString());
    win::console::Write(win::WideToAnsi(text.substr(0, kConsoleChars)));
  }
  if (!WriteResultText(m_fileResult, strText)) m_bResultLost = true;
}

void CParseArg::PrintPrompt() { PrintFormat(L"%s>", m_strResultDir.GetString()); }

CString CParseArg::ResultFilePath() const { return ResultFilePathIn(m_strResultDir); }

void CParseArg::OpenResultFile() {
  AbortResultFile(m_fileResult);
  m_bResultLost = !OpenResultTextFile(m_fileResult, m_strResultDir, CFile::shareDenyNone);
}

bool CParseArg::CloseResultFile(LPCWSTR pszVerdict) {
  if (!WriteResultText(m_fileResult, pszVerdict)) m_bResultLost = true;
  if (!CloseResultFileChecked(m_fileResult)) m_bResultLost = true;
  return !m_bResultLost;
}

bool CParseArg::WriteBurnResult(int bPass) {
  const CString strSN = g_pDevFlow ? g_pDevFlow->m_strSN : CString();
  const bool bWritten =
      WriteResultText(m_fileBurn, FormatBurnResultLine(LocalTimeNow(), strSN, bPass != 0, g_nLastStatus.load()));
  return CloseResultFileChecked(m_fileBurn) && bWritten;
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
