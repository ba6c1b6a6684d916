// The main dialog's controls, states and Start.
#include "app/MainDlg.h"

#include <win/com.h>
#include <win/console.h>
#include <win/sync.h>
#include <win/sysinfo.h>

#include <algorithm>

#include "app/BuiltinImage.h"
#include "app/InputBox.h"
#include "app/WakeUpThread.h"
#include "config/FileUtil.h"
#include "config/Settings.h"
#include "config/SettingsKeys.h"
#include "device/ZvCamApi.h"
#include "flows/DevIdentifyKey.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"

namespace {

constexpr int kIdPath = 1000, kIdProgress = 1031, kIdStart = 1003, kIdFwText = 1030, kIdStatusLabel = 1189,
              kIdStatus = 1033, kIdResult = 1016, kIdGetVersion = 1004, kIdChipInfo = 1069, kIdSN = 1028,
              kIdTotal = 1071, kIdLoops = 1009, kIdLoopText = 1011, kIdDevice = 1050, kIdLabel = 1143,
              kIdHiddenEdit = 1137, kIdFwLabel = 1188;
constexpr UINT_PTR kStartTimer = 1;
constexpr UINT kStartRetryMs = 20;
constexpr int kStatusUp = 35, kWindowShorter = 40;
constexpr WORD kMarkerVersion[6] = {0x000B, 0x000B, 0x00BB, 0xBBBB, 0xBBBB, 0xBBBB};

int CheckKeysSet() {
  return GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key) ||
         GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidBin.key);
}

void MoveBy(CWnd* pWnd, CWnd& parent, int dy) {
  if (!pWnd) return;
  RECT r;
  pWnd->GetWindowRect(&r);
  parent.ScreenToClient(&r);
  pWnd->MoveWindow(r.left, r.top - dy, r.right - r.left, r.bottom - r.top);
}

}  // namespace

CDornell_Ombrix_ZvproxyDlg::CDornell_Ombrix_ZvproxyDlg(CWnd* pParent) : CDialog(IDD, pParent) {
  m_hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
  GetModuleDirNoSlash(m_strResultFolder);
}

CDornell_Ombrix_ZvproxyDlg::~CDornell_Ombrix_ZvproxyDlg() {
  if (m_fileResult.m_hFile != INVALID_HANDLE_VALUE) m_fileResult.Abort();
  if (m_hListEvent) CloseHandle(m_hListEvent);
  if (m_hWorkerJoin) CloseHandle(m_hWorkerJoin);
}

bool CDornell_Ombrix_ZvproxyDlg::WaitForWorkerEnd(DWORD dwTimeoutMs) {
  return !m_hWorkerJoin || WaitForSingleObject(m_hWorkerJoin, dwTimeoutMs) == WAIT_OBJECT_0;
}

CString CDornell_Ombrix_ZvproxyDlg::GetDeviceText() const {
  CSingleLock lock(&m_csText, TRUE);
  return m_strDeviceText;
}

void CDornell_Ombrix_ZvproxyDlg::SetDeviceText(const CString& strText) {
  CSingleLock lock(&m_csText, TRUE);
  m_strDeviceText = strText;
}

void CDornell_Ombrix_ZvproxyDlg::GetHubLocation(DWORD& dwPort, DWORD& dwHub) const {
  CSingleLock lock(&m_csText, TRUE);
  dwPort = m_dwHubPort;
  dwHub = m_dwHubLocation;
}

void CDornell_Ombrix_ZvproxyDlg::SetHubLocation(DWORD dwPort, DWORD dwHub) {
  CSingleLock lock(&m_csText, TRUE);
  m_dwHubPort = dwPort;
  m_dwHubLocation = dwHub;
}

void CDornell_Ombrix_ZvproxyDlg::SetResultText(const CString& strText) {
  CSingleLock lock(&m_csText, TRUE);
  m_strResultText = strText;
}

void CDornell_Ombrix_ZvproxyDlg::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  CSingleLock lock(&m_csText, TRUE);
  DDX_Text(pDX, kIdPath, m_strPathText);
  DDX_Text(pDX, kIdFwText, m_strFwText);
  DDX_Text(pDX, kIdResult, m_strResultText);
  DDX_Text(pDX, kIdStatus, m_strStatusText);
  DDX_Text(pDX, kIdChipInfo, m_strChipInfoText);
  DDX_Text(pDX, kIdLoops, m_nLoopsLeft);
  DDX_Text(pDX, kIdLoopText, m_strLoopText);
  DDX_Text(pDX, kIdSN, m_strSNText);
  DDX_Text(pDX, kIdLabel, m_strLabelText);
  DDX_Control(pDX, kIdProgress, m_progress);
  DDX_Control(pDX, kIdDevice, m_comboDevice);
}

BOOL CDornell_Ombrix_ZvproxyDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  CString strTitle;
  strTitle.Format(L"USB Audio FW Update Tool %S", g_szFileVersion);
  SetWindowText(strTitle);

  CWnd* pResult = GetDlgItem(kIdResult);
  LOGFONTW lf{};
  if (CFont* pFont = pResult->GetFont()) pFont->GetLogFont(&lf);
  lf.lfHeight = -24;
  lf.lfWeight = 700;
  m_fontResult.CreateFontIndirect(&lf);
  pResult->SetFont(&m_fontResult);

  m_bVidPidOk = 1;
  GetDlgItem(kIdChipInfo)->ShowWindow(SW_HIDE);
  m_bLoopTest = GetConfigInt(0, cfg::kSection, cfg::kLoopTest.key) != 0;
  if (m_bLoopTest)
    for (int id : {kIdLoops, kIdTotal, kIdLoopText}) GetDlgItem(id)->ShowWindow(SW_SHOW);

  CoInitialize(nullptr);
  m_deviceNotify.Register(m_hWnd);
  m_nLogType = GetConfigInt(0, cfg::kSection, cfg::kLogType.key);
  if (!g_pWorkerThread) {
    g_pWorkerThread = AfxBeginThread(RUNTIME_CLASS(CZelThread));
    if (g_pWorkerThread)
      DuplicateHandle(GetCurrentProcess(), g_pWorkerThread->m_hThread, GetCurrentProcess(), &m_hWorkerJoin, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
  }
  if (GetConfigInt(0, cfg::kSection, cfg::kRtd3.key)) StartWakeUpThread();

  SetRunState(0, 0);
  m_hListEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_pDevFlow) g_pDevFlow->DEV_GetDefaultDeviceForOmbrix();
  m_nAutoRun = GetConfigInt(0, cfg::kSection, cfg::kAutoRun.key);
  m_nResultFileMode = g_pConfigFile ? g_pConfigFile->GetInt(0, cfg::kSection, cfg::kSaveResultToFile.key) : 0;

  m_strLabelText = L"Audio IC:";
  GetDlgItem(kIdFwLabel)->ShowWindow(SW_HIDE);
  GetDlgItem(kIdHiddenEdit)->ShowWindow(SW_HIDE);

  MoveBy(GetDlgItem(kIdStatusLabel), *this, kStatusUp);
  MoveBy(GetDlgItem(kIdStatus), *this, kStatusUp);
  RECT rw;
  GetWindowRect(&rw);
  MoveWindow(rw.left, rw.top, rw.right - rw.left, rw.bottom - rw.top - kWindowShorter);
  GetDlgItem(kIdFwLabel)->SetWindowText(L"Fw Version");
  CWnd* pGetVersion = GetDlgItem(kIdGetVersion);
  pGetVersion->ShowWindow(SW_HIDE);
  RECT rv;
  pGetVersion->GetWindowRect(&rv);
  ScreenToClient(&rv);
  GetDlgItem(kIdFwText)->MoveWindow(rv.left + 8, rv.top, rv.right - rv.left + 200 - 8, rv.bottom - rv.top);

  UpdateData(FALSE);
  return TRUE;
}

void CDornell_Ombrix_ZvproxyDlg::SetRunState(int nError, int nBusy) {
  m_nErrorState = nError;
  m_bBusy = nBusy;
  const int nPermission = CheckKeysSet() ? m_bVidPidOk : 1;
  const BOOL bEnable = nBusy == 0 && m_bDeviceReady && nPermission;
  for (int id : {kIdGetVersion, kIdChipInfo, kIdStart, kIdFwText})
    if (CWnd* p = GetDlgItem(id)) p->EnableWindow(bEnable);
  m_progress.SetPos(0);
}

BOOL CDornell_Ombrix_ZvproxyDlg::PostToWorker(UINT nMsg, WPARAM wParam, LPARAM lParam) {
  // The close request forgets the worker at once; later posts are skipped.
  auto* pWorker = static_cast<CZelThread*>(g_pWorkerThread);
  return pWorker ? pWorker->PostWork(nMsg, wParam, lParam) : FALSE;
}

bool CDornell_Ombrix_ZvproxyDlg::WorkerBusy(UINT nRetryCommand) {
  auto* pWorker = static_cast<CZelThread*>(g_pWorkerThread);
  if (!pWorker || pWorker->PendingWork() == 0) return false;
  // Blocking here could deadlock: the worker may be sending to the list.
  m_nRetryCommand = nRetryCommand;
  m_bStartPending = true;
  SetTimer(kStartTimer, kStartRetryMs, nullptr);
  return true;
}

void CDornell_Ombrix_ZvproxyDlg::OnTimer(UINT_PTR nIDEvent) {
  if (nIDEvent != kStartTimer) return;
  auto* pWorker = static_cast<CZelThread*>(g_pWorkerThread);
  if (pWorker && pWorker->PendingWork() > 0) return;
  KillTimer(kStartTimer);
  m_bStartPending = false;
  if (m_nRetryCommand) SendMessage(WM_COMMAND, m_nRetryCommand, 0);
}

void CDornell_Ombrix_ZvproxyDlg::OnBnClickedButtonGetVersion() {
  if (WorkerBusy(kIdGetVersion)) return;
  m_nLastResult = 0;
  PostToWorker(WM_THREAD_GETFWVERSION, 0, 0);
  m_bDeviceReady = 0;
  m_bGetVersion = 1;
  SetRunState(0, 0);
}

void CDornell_Ombrix_ZvproxyDlg::OnCbnSelchangeComboDevice() {
  const int nSel = m_comboDevice.GetCurSel();
  if (nSel < 0) return;
  if (WorkerBusy(0)) {
    // The pick is taken again once the worker is idle.
    m_nRetryCommand = MAKEWPARAM(kIdDevice, CBN_SELCHANGE);
    return;
  }
  m_nLastResult = 0;
  CString strText;
  m_comboDevice.GetLBText(nSel, strText);
  if (g_pDevFlow) g_pDevFlow->m_nSelIndex = nSel;
  SetDeviceText(strText);
  PostToWorker(WM_THREAD_LISTAFTERRESET, 0, 0);
  SetRunState(0, 1);
}

bool CDornell_Ombrix_ZvproxyDlg::VersionAllowsUpdate() {
  if (!m_strPathText.IsEmpty() && m_strPathText.Find(L"Update FW version:") < 0) return true;
  const WORD* pImage = g_pDevFlow->m_wImageVersion;
  const WORD* pDevice = g_pDevFlow->m_wDeviceVersion;
  bool bEqual = true;
  for (int k = 0; k < 6; ++k) {
    if (pImage[k] > pDevice[k]) return true;
    if (pImage[k] != pDevice[k]) bEqual = false;
  }
  if (bEqual) {
    MessageBox(L"Same FW version!", L"Warning!!", MB_OK);
    return false;
  }
  if (std::equal(pDevice, pDevice + 6, kMarkerVersion)) return true;
  if (MessageBox(L"The updated FW version is older than the current one.", L"Warning!!", MB_OK) == IDOK)
    PostMessage(WM_CLOSE);
  return false;
}

void CDornell_Ombrix_ZvproxyDlg::OnBnClickedButtonStart() {
  if (m_bBusy) {
    SetStopFlag(1);
    return;
  }
  if (!g_pWorkerThread) return;
  // The flow object is replaced only while the worker is idle.
  if (WorkerBusy(kIdStart)) return;
  StartDownload();
}

void CDornell_Ombrix_ZvproxyDlg::StartDownload() {
  const DWORD dwHandle = g_pDevFlow ? g_pDevFlow->m_dwDevHandle : 0;
  const int nSelIndex = g_pDevFlow ? g_pDevFlow->m_nSelIndex : 0;
  const int nUsedOTP = g_pDevFlow ? g_pDevFlow->m_nUsedOTPBytes : 0;
  CreateDevFlow();
  if (!g_pDevFlow) return;
  CDevFlow& flow = *g_pDevFlow;
  flow.SetDevHandle(dwHandle);
  flow.m_nSelIndex = nSelIndex;
  flow.m_nUsedOTPBytes = nUsedOTP;
  GetHubLocation(flow.m_dwHubPort, flow.m_dwHubLocation);

  if (!VersionAllowsUpdate()) return;
  LoadBuiltinImageAsFile(flow, BuiltinImageKey(GetDeviceText(), CString(), [] { return g_byHLSelect; }));

  if (!UpdateData(TRUE)) return;
  if (m_nLoopsLeft == 0) return;
  if (m_bLoopTest) {
    --m_nLoopsLeft;
    CSingleLock lock(&m_csText, TRUE);
    m_strLoopText.Format(L"Left : %d", m_nLoopsLeft);
  }
  SetResultText(L"N/A");
  m_strStatusText = L"Begin to Download";
  if (GetConfigInt(0, cfg::kSection, cfg::kDebugLog.key) == 0 && ZvCam_GetLibMode() == 1) {
    m_strStatusText = L"Change Download Lib Type";
    CTraceLog trace(L"CDornell_Ombrix_ZvproxyDlg::OnBnClickedButtonStart", 0, TRACE_CAT_UI);
    CTraceLog::PrintRaw(trace, L"----------------: ");
    CTraceLog::PrintRaw(trace, L"Change Download Lib Type\n");
  }
  SetRunState(0, 1);
  UpdateData(FALSE);
  SetStopFlag(0);
  if (m_nResultFileMode) OpenResultFile();
  WinPrintf(L"FW Path is %s\n", m_strPathText.GetString());

  const std::string strPassword =
      g_pConfigFile ? g_pConfigFile->GetString(cfg::kSection, cfg::kOtpPassword.key, cfg::kOtpPassword.def) : "";
  if (!strPassword.empty() && flow.m_nUsedOTPBytes > 0) {
    CInputBox box(this);
    const INT_PTR nAnswer = box.DoModal();
    const bool bSame = nAnswer == IDOK && CInputBox::SamePassword(box.m_strPassword, StringToCString(strPassword));
    box.WipePassword();
    if (nAnswer != IDOK) {
      MessageBox(L"請輸入正確密碼才可進行二次烧录", nullptr, MB_OK);
      SetRunState(0, 0);
      return;
    }
    if (!bSame) {
      MessageBox(L"密碼輸入錯誤.(請注意大小字母會有差異)", nullptr, MB_OK);
      SetRunState(0, 0);
      return;
    }
  }
  PostToWorker(WM_THREAD_DOWNLOAD, reinterpret_cast<WPARAM>(static_cast<CDownloadCaller*>(this)), 0);
}
