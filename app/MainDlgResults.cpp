// The main dialog's message map and what the flows' messages do to it: the
// device information, the verdicts with their result files, progress and
// status, the colours, and the close.
#include <win/com.h>
#include <win/console.h>
#include <win/sync.h>

#include <algorithm>
#include <iterator>

#include "app/BurnResult.h"
#include "app/MainDlg.h"
#include "app/ResultFile.h"
#include "app/RestartOffer.h"
#include "app/WakeUpThread.h"
#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "config/Settings.h"
#include "config/SettingsKeys.h"
#include "flows/DevListSteps.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"

namespace {

constexpr int kIdStart = 1003, kIdGetVersion = 1004, kIdDevice = 1050, kIdResult = 1016, kIdStatus = 1033,
              kIdChipInfo = 1069;
constexpr UINT kIdCommandReserved = 1072, kIdDeviceRemoved = 1073;
constexpr DWORD kThreadExitDelayMs = 128;
constexpr COLORREF kGreen = RGB(0, 255, 0), kRed = RGB(255, 0, 0), kBlack = RGB(0, 0, 0);
// A status text that carries it shows in red; no string-table text does.
constexpr wchar_t kRedMarker[] = L"NG";
constexpr BYTE kChipInfoShown[] = {0x0A, 0x0F};

CString StatusText(WPARAM wParam) {
  CString strText;
  if (!strText.LoadString(static_cast<UINT>(wParam))) strText.Empty();
  return strText;
}

}  // namespace

BEGIN_MESSAGE_MAP(CDornell_Ombrix_ZvproxyDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_PAINT()
  ON_WM_QUERYDRAGICON()
  ON_WM_DRAWITEM()
  ON_WM_TIMER()
  ON_WM_DESTROY()
  ON_WM_DEVICECHANGE()
  ON_WM_CTLCOLOR()
  ON_MESSAGE(WM_MP_CLEARSTATUS, &CDornell_Ombrix_ZvproxyDlg::OnClearStatus)
  ON_MESSAGE(WM_MP_THREADEXIT, &CDornell_Ombrix_ZvproxyDlg::OnThreadExit)
  ON_MESSAGE(WM_MP_DEVICEINFO, &CDornell_Ombrix_ZvproxyDlg::OnDeviceInfo)
  ON_MESSAGE(WM_MP_PASS, &CDornell_Ombrix_ZvproxyDlg::OnDownloadPass)
  ON_MESSAGE(WM_MP_FAIL, &CDornell_Ombrix_ZvproxyDlg::OnDownloadFail)
  ON_MESSAGE(WM_MP_ERRORBOX, &CDornell_Ombrix_ZvproxyDlg::OnErrorBox)
  ON_MESSAGE(WM_MP_PROGRESS, &CDornell_Ombrix_ZvproxyDlg::OnUpdateProgress)
  ON_MESSAGE(WM_MP_STATUS, &CDornell_Ombrix_ZvproxyDlg::OnUpdateStatus)
  ON_MESSAGE(WM_MP_FWCHECKED, &CDornell_Ombrix_ZvproxyDlg::OnFirmwareChecked)
  ON_BN_CLICKED(kIdStart, &CDornell_Ombrix_ZvproxyDlg::OnBnClickedButtonStart)
  ON_BN_CLICKED(kIdGetVersion, &CDornell_Ombrix_ZvproxyDlg::OnBnClickedButtonGetVersion)
  ON_CBN_SELCHANGE(kIdDevice, &CDornell_Ombrix_ZvproxyDlg::OnCbnSelchangeComboDevice)
  ON_COMMAND(kIdCommandReserved, &CDornell_Ombrix_ZvproxyDlg::OnCommandReserved)
  ON_COMMAND(kIdDeviceRemoved, &CDornell_Ombrix_ZvproxyDlg::OnDeviceRemovedCommand)
END_MESSAGE_MAP()

void CDornell_Ombrix_ZvproxyDlg::OnOK() { OnBnClickedOkCancel(); }
void CDornell_Ombrix_ZvproxyDlg::OnCancel() { OnBnClickedOkCancel(); }

LRESULT CDornell_Ombrix_ZvproxyDlg::OnClearStatus(WPARAM, LPARAM) { return 0; }

LRESULT CDornell_Ombrix_ZvproxyDlg::OnFirmwareChecked(WPARAM wParam, LPARAM) {
  m_bFirmwareChecked = wParam != 0;
  return 0;
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnUpdateProgress(WPARAM wParam, LPARAM) {
  m_progress.SetPos(static_cast<int>(wParam));
  return 0;
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnUpdateStatus(WPARAM wParam, LPARAM) {
  if (wParam) m_strStatusText = StatusText(wParam);
  // The worker's "Left : 0" is formed here, on the dialog's thread.
  if (m_bLoopTest) {
    CSingleLock lock(&m_csText, TRUE);
    m_strLoopText.Format(L"Left : %d", m_nLoopsLeft);
  }
  UpdateData(FALSE);
  return 0;
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnDeviceInfo(WPARAM wParam, LPARAM lParam) {
  m_bVidPidOk = 1;
  CDevFlow* pFlow = g_pDevFlow;
  const bool bFound = static_cast<INT32>(wParam) == devsteps::kStatusDeviceListed && pFlow;
  if (bFound) {
    if (GetConfigInt(0, cfg::kSection, cfg::kBcdType.key))
      m_strFwText.Format(L"Current FW: 0x%04x", pFlow->m_wDevRev);
    else
      m_strFwText.Format(L"Current FW: %s", pFlow->m_strFwVersion.GetString());
    m_strStatusText = pFlow->GetDevInfoString();
    if (m_nLastResult == 1) m_strStatusText = L"Download Succeed";
    if (m_nLastResult == 2) m_strStatusText = m_strLastError;
    BYTE byChip = 0;
    {
      ICTypeTableGuard lock(ICTypeTableLock());
      if (g_pICTypeIni) g_pICTypeIni->GetChipInfo(&byChip);
    }
    const bool bShowChip = std::find(std::begin(kChipInfoShown), std::end(kChipInfoShown), byChip) !=
                           std::end(kChipInfoShown);
    GetDlgItem(kIdChipInfo)->ShowWindow(bShowChip ? SW_SHOW : SW_HIDE);
    m_strSNText = GetConfigInt(0, cfg::kSection, cfg::kSnAddress.key) ? pFlow->GetSNAddressString()
                                                                        : pFlow->GetSNString();
    m_bDeviceReady = 1;
  } else {
    m_strFwText = L"Current FW: N/A";
    m_strChipInfoText = L"N/A";
    GetDlgItem(kIdChipInfo)->ShowWindow(SW_HIDE);
    m_strStatusText = L"No USB Audio";
    SetResultText(L"N/A");
    m_strSNText.Empty();
    m_bDeviceReady = 0;
  }
  if (pFlow) m_strPathText = pFlow->m_strPathText;
  if (bFound) {
    m_bVidPidOk = pFlow->m_nVidPidCheckResult;
    const bool bChecks = GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key) ||
                         GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidBin.key);
    if (m_bVidPidOk && bChecks && m_nAutoRun && lParam == 0) {
      const int nDelay = g_pConfigFile ? g_pConfigFile->GetInt(0, cfg::kSection, cfg::kAutoRunDelay.key) : 0;
      // A negative delay would be an endless sleep.
      if (nDelay > 0) Sleep(static_cast<DWORD>(nDelay));
      PostMessage(WM_COMMAND, kIdStart, 0);
      m_nAutoRun = 0;
    }
  }
  SetRunState(0, 0);
  UpdateData(FALSE);
  PostMessage(WM_MP_PROGRESS, 0, 0);
  return 0;
}

void CDornell_Ombrix_ZvproxyDlg::CloseAndSearch(WPARAM wSearchArg) {
  PostToWorker(WM_THREAD_CLOSEDEVICE, 0, 0);
  PostToWorker(WM_THREAD_SEARCHDEVICE, wSearchArg, 0);
}

void CDornell_Ombrix_ZvproxyDlg::WriteResultVerdict(bool bPass) {
  CString strText;
  if (m_nResultFileMode == 1) strText = bPass ? L"pass" : L"fail";
  const CDevFlow* pFlow = g_pDevFlow;
  const WORD wVid = pFlow ? pFlow->m_wDevVid : 0, wPid = pFlow ? pFlow->m_wDevPid : 0,
             wRev = pFlow ? pFlow->m_wDevRev : 0;
  if (m_nResultFileMode == 2)
    strText.Format(bPass ? L"After Download,TestResult = pass, VID is 0x%04x, PID is 0x%04x, Rev is 0x%04x\n"
                         : L"TestResult = fail, VID is 0x%04x, PID is 0x%04x, Rev is 0x%04x\n",
                   wVid, wPid, wRev);
  if (!strText.IsEmpty()) WriteResultText(m_fileResult, strText);
  CloseResultFileChecked(m_fileResult);
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnDownloadPass(WPARAM, LPARAM) {
  SetResultText(L"PASS");
  UpdateData(FALSE);
  m_progress.SetPos(0);
  m_nLastResult = 1;
  const bool bRestart = OfferRestart(GetDeviceText());
  // The records come before a restart: a forced one would lose them.
  WriteBurnResult(1);
  if (g_pWorkerThread && !m_bLoopTest) WriteResultVerdict(true);
  // Restarting: the dialog stays busy until the system goes down. A refused
  // restart goes on as any PASS.
  if (bRestart && RebootSystem()) return 0;
  if (g_pWorkerThread) {
    if (!m_bLoopTest) {
      m_bDeviceReady = 0;
      CloseAndSearch(1);
      if (g_pConfigFile && g_pConfigFile->GetInt(0, cfg::kSection, cfg::kAutoRun.key) == 2) ReleaseWorker();
    } else if (m_nLoopsLeft == 0) {
      // The last pass of a loop: no verdict in Result.txt.
      m_bDeviceReady = 0;
      CloseAndSearch(0);
    }
  }
  SetRunState(0, 0);
  SetStopFlag(0);
  return 0;
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnDownloadFail(WPARAM wParam, LPARAM) {
  SetResultText(L"FAIL");
  m_progress.SetPos(0);
  UpdateData(FALSE);
  m_nLastResult = 2;
  CString strError;
  if (strError.LoadString(static_cast<UINT>(wParam))) m_strLastError = strError;
  WriteBurnResult(0);
  SetStopFlag(0);
  if (g_pWorkerThread) CloseAndSearch(1);
  WriteResultVerdict(false);
  SetRunState(0, 0);
  return 0;
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnErrorBox(WPARAM wParam, LPARAM) {
  MessageBox(StatusText(wParam), L"Dornell_Ombrix", MB_ICONERROR);
  m_progress.SetPos(0);
  SetRunState(1, 1);
  return 0;
}

HBRUSH CDornell_Ombrix_ZvproxyDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
  const int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
  if (nId == kIdResult) {
    CSingleLock lock(&m_csText, TRUE);
    pDC->SetBkColor(m_strResultText == L"PASS" ? kGreen : kRed);
  } else if (nId == kIdStatus) {
    pDC->SetTextColor(m_strStatusText.Find(kRedMarker) >= 0 ? kRed : kBlack);
  }
  return hbr;
}

void CDornell_Ombrix_ZvproxyDlg::ReleaseWorker() {
  if (CWinThread* pWorker = g_pWorkerThread) {
    pWorker->PostThreadMessage(WM_QUIT, 0, 0);
    m_bQuitRequested = true;
  }
  g_pWorkerThread = nullptr;
}

void CDornell_Ombrix_ZvproxyDlg::OnBnClickedOkCancel() {
  // The worker is ending: its exit message ends the dialog.
  if (m_bQuitRequested) return;
  if (g_pWorkerThread) {
    SetStopFlag(1);
    ReleaseWorker();
  } else {
    PostMessage(WM_MP_THREADEXIT, 0, 0);
  }
  if (GetConfigInt(0, cfg::kSection, cfg::kRtd3.key) && g_pWakeUpThread) StopWakeUpThread();
}

LRESULT CDornell_Ombrix_ZvproxyDlg::OnThreadExit(WPARAM, LPARAM) {
  Sleep(kThreadExitDelayMs);
  EndDialog(IDCANCEL);
  return 0;
}

void CDornell_Ombrix_ZvproxyDlg::OnDestroy() {
  CDialog::OnDestroy();
  m_deviceNotify.Unregister();
  if (CDevFlow* pFlow = g_pDevFlow) pFlow->DEV_CloseDeviceNoReset();
  if (m_hListEvent) {
    CloseHandle(m_hListEvent);
    m_hListEvent = nullptr;
  }
  m_fontResult.DeleteObject();
  CoUninitialize();
}

BOOL CDornell_Ombrix_ZvproxyDlg::OnDeviceChange(UINT nEventType, DWORD_PTR dwData) {
  CDeviceChangeState state{m_bBusy, m_nErrorState, m_bGetVersion, m_nLastResult, m_strStatusText};
  return HandleDeviceChange(nEventType, dwData, state,
                            FlowDeviceChangeActions([this] { PostToWorker(WM_THREAD_SEARCHDEVICE, 0, 0); }));
}

void CDornell_Ombrix_ZvproxyDlg::OpenResultFile() {
  // An earlier Start's file still open is kept with its content.
  if (IsResultFileOpen(m_fileResult)) return;
  OpenResultTextFile(m_fileResult, m_strResultFolder, CFile::shareExclusive);
}

void CDornell_Ombrix_ZvproxyDlg::WriteBurnResult(int bPass) {
  if (!m_nLogType) return;
  CStdioFile file;
  if (!OpenBurnResultFile(file, m_hWnd)) return;
  const CString strSN = g_pDevFlow ? g_pDevFlow->m_strSN : CString();
  WriteResultText(file, FormatBurnResultLine(LocalTimeNow(), strSN, bPass != 0, g_nLastStatus.load()));
  CloseResultFileChecked(file);
}
