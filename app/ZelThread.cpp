// The worker's life, its message map and the device operations of the
// dialog: download with the loop test's next press, close, version, search.
#include "app/ZelThread.h"

#include <win/com.h>
#include <win/console.h>
#include <win/sync.h>
#include <win/window.h>

#include <cstring>
#include <ctime>
#include <iterator>

#include "app/BurnResult.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"

namespace {

constexpr int kIdStart = 1003;
constexpr DWORD kDialogLibFlags = 0x40;
constexpr DWORD kEraseClassKeyFlags = 0x80;
constexpr DWORD kNextLoopDelayMs = 1000;

// One flow operation between its two texts, with the reset option loaded.
void RunFlowOperation(int (CDevFlow::*pfnOperation)(), const wchar_t* pszName, DWORD dwFlags) {
  CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) return;
  pFlow->DEV_LoadResetOption();
  pFlow->m_dwLibFlags = dwFlags;
  WinPrintf(L"Start %s\n", pszName);
  (pFlow->*pfnOperation)();
  WinPrintf(L"End %s\n", pszName);
}

}  // namespace

IMPLEMENT_DYNCREATE(CZelThread, CWinThread)

BEGIN_MESSAGE_MAP(CZelThread, CWinThread)
  ON_THREAD_MESSAGE(WM_THREAD_CLEARSTATUS, &CZelThread::OnClearStatus)
  ON_THREAD_MESSAGE(WM_THREAD_DOWNLOAD, &CZelThread::OnDownload)
  ON_THREAD_MESSAGE(WM_THREAD_ERASE, &CZelThread::OnErase)
  ON_THREAD_MESSAGE(WM_THREAD_UPDATE, &CZelThread::OnUpdate)
  ON_THREAD_MESSAGE(WM_THREAD_READ, &CZelThread::OnRead)
  ON_THREAD_MESSAGE(WM_THREAD_DEVICEINFO, &CZelThread::OnGetDeviceInfo)
  ON_THREAD_MESSAGE(WM_THREAD_RESERVED1, &CZelThread::OnReserved1)
  ON_THREAD_MESSAGE(WM_THREAD_TOOLDOWNLOAD, &CZelThread::OnInternalToolDownload)
  ON_THREAD_MESSAGE(WM_THREAD_TOOLERASE, &CZelThread::OnInternalToolErase)
  ON_THREAD_MESSAGE(WM_THREAD_GETFWVERSION, &CZelThread::OnGetFWVersion)
  ON_THREAD_MESSAGE(WM_THREAD_MATCHFWICTYPE, &CZelThread::OnMatchFirmwareICType)
  ON_THREAD_MESSAGE(WM_THREAD_SEARCHDEVICE, &CZelThread::OnSearchDevice)
  ON_THREAD_MESSAGE(WM_THREAD_LISTAFTERRESET, &CZelThread::OnDeviceListAfterReset)
  ON_THREAD_MESSAGE(WM_THREAD_CHECKFW, &CZelThread::OnCheckFirmware)
  ON_THREAD_MESSAGE(WM_THREAD_RESERVED2, &CZelThread::OnReserved2)
  ON_THREAD_MESSAGE(WM_THREAD_CLOSEDEVICE, &CZelThread::OnCloseDevice)
  ON_THREAD_MESSAGE(WM_THREAD_OPENDEVICE, &CZelThread::OnOpenDevice)
  ON_THREAD_MESSAGE(WM_THREAD_DEVICEINFO2, &CZelThread::OnGetDeviceInfo)
  ON_THREAD_MESSAGE(WM_THREAD_DETECTICTYPE, &CZelThread::OnDetectICType)
END_MESSAGE_MAP()

ZvCodeVersion PackCodeVersion(const WORD wWords[6]) {
  auto hi = [](WORD w) { return static_cast<BYTE>(w >> 8); };
  auto lo = [](WORD w) { return static_cast<BYTE>(w); };
  return {static_cast<BYTE>(wWords[0] << 4 | (wWords[1] & 0x0F)),
          lo(wWords[2]),
          hi(wWords[3]),
          lo(wWords[3]),
          {hi(wWords[4]), lo(wWords[4])},
          {hi(wWords[5]), lo(wWords[5])}};
}

CString GetTimeString() {
  const std::tm tm = LocalTimeNow();
  wchar_t buf[32] = {};
  std::wcsftime(buf, std::size(buf), L"%Y/%m/%d %H:%M:%S", &tm);
  return CString(buf);
}

BOOL CZelThread::InitInstance() {
  CoInitialize(nullptr);
  OnInitThread();
  return TRUE;
}

int CZelThread::ExitInstance() {
  // Clears a success id still held, so the exit code reads as the run's.
  PostToMainWnd(WM_MP_THREADEXIT, 0, 0);
  CoUninitialize();
  return CWinThread::ExitInstance();
}

BOOL CZelThread::PostWork(UINT nMsg, WPARAM wParam, LPARAM lParam) {
  ++m_nPendingWork;
  if (PostThreadMessage(nMsg, wParam, lParam)) return TRUE;
  --m_nPendingWork;
  return FALSE;
}

BOOL CZelThread::PreTranslateMessage(MSG* pMsg) {
  const BOOL bUsed = CWinThread::PreTranslateMessage(pMsg);
  // Counted also when no handler took it; a post that did not come through
  // PostWork never takes the count below 0.
  if (!pMsg->hwnd) {
    LONG n = m_nPendingWork.load();
    while (n > 0 && !m_nPendingWork.compare_exchange_weak(n, n - 1)) {
    }
  }
  return bUsed;
}

void CZelThread::OnClearStatus(WPARAM, LPARAM) {
  PostToMainWnd(WM_MP_CLEARSTATUS, 0, 0);
  g_nLastStatus = 0;
}

void CZelThread::OnGetDeviceInfo(WPARAM, LPARAM) {
  if (CDevFlow* pFlow = g_pDevFlow) pFlow->DEV_GetDeviceInfo();
}

void CZelThread::OnDownload(WPARAM wParam, LPARAM) {
  CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) {
    // The dialog must leave its busy state.
    PostToMainWnd(WM_MP_FAIL, kStatusNotSupport, 0);
    return;
  }
  pFlow->DEV_LoadResetOption();
  m_pDownloadCaller = reinterpret_cast<CDownloadCaller*>(wParam);
  pFlow->DEV_CloseDeviceNoReset();
  // A failed open has posted its device information (41511).
  if (!pFlow->Dev_OpenDeviceForMultiCamera()) return;
  const HWND hDlg = m_pDownloadCaller ? m_pDownloadCaller->GetCallerHwnd() : nullptr;
  if (hDlg) EnableWindow(GetDlgItem(hDlg, kIdStart), FALSE);

  WinPrintf(L"Start Download\n");
  pFlow->m_dwLibFlags = kDialogLibFlags;
  m_nLastResult = pFlow->Download();
  WinPrintf(L"End Download\n");

  if (!m_pDownloadCaller || !m_pDownloadCaller->IsLoopTest()) return;
  const int nLeft = m_pDownloadCaller->GetLoopsLeft();
  if (m_nLastResult && nLeft > 0) {
    WinPrintf(L"Auto next loop text\n");
    Sleep(kNextLoopDelayMs);
    PostMessageW(hDlg, WM_COMMAND, kIdStart, 0);
  }
  // The dialog shows "Left : 0" itself when it handles this; the worker
  // never writes the dialog's text.
  if (nLeft == 0) PostToMainWnd(WM_MP_STATUS, 0, 0);
}

void CZelThread::OnUpdate(WPARAM, LPARAM) { RunFlowOperation(&CDevFlow::Update, L"Update", kDialogLibFlags); }

void CZelThread::OnRead(WPARAM, LPARAM) { RunFlowOperation(&CDevFlow::Read, L"Read", kDialogLibFlags); }

void CZelThread::OnErase(WPARAM, LPARAM) {
  const CDevFlow* pFlow = g_pDevFlow;
  RunFlowOperation(&CDevFlow::Erase, L"Erase", pFlow && pFlow->m_dwDevFlag1 ? kEraseClassKeyFlags : kDialogLibFlags);
}

int CZelThread::ZvCodeVersion_Compare(ZvCodeVersion v1, ZvCodeVersion v2) {
  CTraceLog trace(L"CZelThread::ZvCodeVersion_Compare", 1, TRACE_CAT_FLOW);
  CTraceLog::Print(trace, L"v1.CodeType %x v2.CodeType %x\n", v1.CodeType, v2.CodeType);
  CTraceLog::Print(trace, L"v1.PID %x v2.PID %x\n", v1.PID, v2.PID);
  CTraceLog::Print(trace, L"v1.ProjVer %x v2.ProjVer %x\n", v1.ProjVer, v2.ProjVer);
  CTraceLog::Print(trace, L"v1.CusID %x v2.CusID %x\n", v1.CusID, v2.CusID);
  CTraceLog::Print(trace, L"v1.LibVer[0] %x v2.LibVer[0] %x\n", v1.LibVer[0], v2.LibVer[0]);
  CTraceLog::Print(trace, L"v1.LibVer[1] %x v2.LibVer[1] %x\n", v1.LibVer[1], v2.LibVer[1]);
  CTraceLog::Print(trace, L"v1.CusVer[0] %x v2.CusVer[0] %x\n", v1.CusVer[0], v2.CusVer[0]);
  CTraceLog::Print(trace, L"v1.CusVer[1] %x v2.CusVer[1] %x\n", v1.CusVer[1], v2.CusVer[1]);
  return std::memcmp(&v1, &v2, sizeof(ZvCodeVersion)) == 0 ? 1 : 0;
}

void CZelThread::OnSearchDevice(WPARAM wParam, LPARAM) {
  if (CDevFlow* pFlow = g_pDevFlow) pFlow->DEV_GetDeviceListForOmbrix(static_cast<LPARAM>(wParam));
}

void CZelThread::OnDeviceListAfterReset(WPARAM, LPARAM) {
  if (CDevFlow* pFlow = g_pDevFlow) pFlow->DEV_GetDeviceListAfterReset();
}

void CZelThread::OnGetFWVersion(WPARAM, LPARAM) {
  CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) return;
  pFlow->Dev_OpenDeviceForMultiCamera();
  // Back into ROM: the version shows when the device arrives again.
  pFlow->DEV_CloseDevice();
}

void CZelThread::OnCloseDevice(WPARAM, LPARAM) {
  if (CDevFlow* pFlow = g_pDevFlow)
    pFlow->DEV_CloseDeviceNoReset();
  else
    WinPrintf(L"CDevFlow::DEV_CloseDevice()\n");
}

void CZelThread::OnOpenDevice(WPARAM, LPARAM) {
  if (CDevFlow* pFlow = g_pDevFlow) pFlow->DEV_OpenDeviceByICIni();
}
