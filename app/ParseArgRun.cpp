// One console operation through the flow object, its texts, and the verdict
// in Result.txt and burn_result.txt.
#include <algorithm>
#include <iterator>

#include "app/BurnResult.h"
#include "app/ParseArg.h"
#include "config/Settings.h"
#include <win/console.h>
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"

namespace {

constexpr DWORD kConsoleLibFlags = 0x40;

// The texts around one operation; null where the operation prints nothing.
struct OperationRow {
  char chLetter;
  const wchar_t* pszBefore;
  const wchar_t* pszPass;
  const wchar_t* pszFail;
};
// 'D' has no row because it is answered before the lookup. 'C' has only a pass text, printed after
// the command succeeds and just ahead of its report.
constexpr OperationRow kOperations[] = {
    {'W', L"Begin to Write fw!\r\n", L"Write fw pass!\r\n", L"Write fw fail!\r\n"},
    {'E', L"Begin to Erase!\r\n", L"Erase pass!\r\n", L"Erase fail!\r\n"},
    {'V', L"Begin to Verify fw!\r\n", L"Verify fw pass!\r\n", L"Verify fw fail!\r\n"},
    {'Y', L"Begin to Dump OTP!\r\n", L"Dump OTP pass!\r\n", L"Dump OTP fail!\r\n"},
    {'Z', L"Begin to Dump SPI!\r\n", L"Dump SPI pass!\r\n", L"Dump SPI fail!\r\n"},
    {'C', nullptr, L"Begin to Check OTP Status!\r\n", nullptr},
};

}  // namespace

int CParseArg::Excute_Arg_Normal() {
  if (!g_pDevFlow) {
    g_nLastStatus = kStatusNotSupport;
    return 0;
  }
  CDevFlow& flow = *g_pDevFlow;
  // Set here on the current flow object, since fitting the IC type may have replaced the one made
  // at start-up.
  flow.m_dwLibFlags = kConsoleLibFlags;
  if (m_chOp == 'D') {
    PrintMessage(CString(L"Begin to Get FW Ver!\r\n"));
    PrintFormat(L"Current FW Version: %s!\r\n", flow.m_strDevInfo.GetString());
    PrintPrompt();
    return 0;
  }
  const auto it = std::find_if(std::begin(kOperations), std::end(kOperations),
                               [&](const OperationRow& r) { return r.chLetter == m_chOp; });
  // A letter without a row, such as the initial kNoOp, sends no command to the device and counts
  // as a failure.
  if (it == std::end(kOperations)) {
    ShowUsage();
    return 0;
  }
  if (it->pszBefore) PrintMessage(CString(it->pszBefore));
  // Only zero is a failure; any other value is returned and becomes a pass in the verdict.
  const int nResult = flow.DEV_ExecuteCommand(static_cast<wchar_t>(m_chOp), m_strFwPath);
  if (nResult && it->pszPass) PrintMessage(CString(it->pszPass));
  if (!nResult && it->pszFail) PrintMessage(CString(it->pszFail));
  // The usage report's text is the device information the command left.
  if (nResult && m_chOp == 'C' && g_pDevFlow) PrintFormat(L"%s\r\n", g_pDevFlow->m_strDevInfo.GetString());
  PrintPrompt();
  return nResult;
}

int CParseArg::Excute_Arg() {
  if (g_pDevFlow) g_pDevFlow->DEV_LoadResetOption();
  m_nLogType = GetConfigInt(0, cfg::kSection, cfg::kLogType.key);
  const bool bBurnLog = m_nLogType && OpenBurnResultFile(m_fileBurn);
  const int nResult = Excute_Arg_Normal();
  // A verdict that one of its files cannot record fails the run; the burn
  // line goes first, so that Result.txt never says pass for a run whose log
  // line was lost.
  const bool bBurnRecorded = !m_nLogType || (bBurnLog && WriteBurnResult(nResult));
  const bool bPass = nResult && bBurnRecorded;
  const bool bResultRecorded = CloseResultFile(bPass ? L"pass" : L"fail");
  if (!bBurnRecorded || !bResultRecorded) WinPrintf(L"\n");
  if (!bBurnRecorded) ReportUnrecorded(kBurnResultFile);
  if (!bResultRecorded) ReportUnrecorded(ResultFilePath());
  m_nVerdict = bPass && bResultRecorded ? 1 : 0;
  return nResult;
}

// Also reached after a failed preparation, when there may be no flow object left to close.
void CParseArg::CloseDevice() {
  if (g_pDevFlow)
    g_pDevFlow->DEV_CloseDeviceNoReset();
  else
    WinPrintf(L"CDevFlow::DEV_CloseDevice()\n");
}
