// The internal-tool download and erase, for the window of an internal
// production front end that asks for them (this program has none; tests
// stand in for it).
#include <win/console.h>
#include <win/sync.h>
#include <afx/msgbox.h>

#include "app/ZelThread.h"
#include "config/MemoryType.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/ResetOption.h"

namespace {

constexpr int kOtpMemoryType = 6;
constexpr INT32 kStatusVersionMismatch = 41716;
constexpr INT32 kStatusImageDone = 41756;
constexpr UINT kIdToolDownload = 1026;
constexpr UINT kIdToolErase = 1011;
constexpr DWORD kFlashGapMs = 1000;
constexpr DWORD kOtherGapMs = 2000;
constexpr DWORD kNextLoopDelayMs = 1000;
constexpr DWORD kToolClassKeyFlags = 0x40;

DWORD ToolLibFlags() { return (g_dwResetOption.load() & kResetOptDataCtl64) ? 0x60 : 0x40; }

void CountDownload() {
  if (COtherFrontEnd* pOther = g_pOtherDlg2) ++pOther->m_nDownloadCount;
}

// The image into the file image (and for the OTP the working copy), then the
// flow's download between the two texts.
void TakeImage(CDevFlow& flow, const IToolCaller::Image& image) {
  flow.m_vecFileImage.assign(image.pData, image.pData + (image.pData ? image.dwSize : 0));
  flow.m_optFileBlockOffset.reset();
}

int DownloadImage(CDevFlow& flow, const IToolCaller::Image& image, const wchar_t* pszName, bool bWorkCopy) {
  TakeImage(flow, image);
  if (bWorkCopy) flow.m_vecWorkImage = flow.m_vecFileImage;
  CountDownload();
  WinPrintf(L"Start Download %s\n", pszName);
  const int nResult = flow.Download();
  WinPrintf(L"End Download %s\n", pszName);
  return nResult;
}

// The device's running version against the expected one; a mismatch shows
// the box and fails.
int DeviceVersionFits(CZelThread& thread, CDevFlow& flow, const ZvCodeVersion& expected) {
  flow.MP_GetDeviceIdentity();
  if (thread.ZvCodeVersion_Compare(PackCodeVersion(flow.m_wDeviceVersion), expected)) return 1;
  AfxMessageBox(L"FW Verison Error!");
  // The second image's mismatch too: a FAIL of status 0 would be recorded
  // as a success.
  PostToMainWnd(WM_MP_FAIL, kStatusVersionMismatch, 0);
  return 0;
}

// The OTP's single image: each optional file that is set, in turn, until
// one fails.
int OtpOptionalFiles(CDevFlow& flow, IToolCaller& caller) {
  int nResult = 0;
  for (int k = 1; k <= 2; ++k) {
    const CString strPath = caller.GetOptionalPath(k);
    if (strPath.IsEmpty()) continue;
    flow.m_strFwPath = strPath;
    nResult = flow.LoadFileData() && flow.Download();
    if (!nResult) break;
  }
  return nResult;
}

}  // namespace

// Both images in turn; the flash's versions are checked after each. The OTP
// takes each into the working copy too.
int CZelThread::ToolTwoImages(IToolCaller& caller) {
  CDevFlow& flow = *g_pDevFlow;
  const int nMemoryType = g_nMemoryType.load();
  const bool bOtp = nMemoryType == kOtpMemoryType;
  const bool bCheckVersion = nMemoryType == 0;
  for (int k = 1; k <= 2; ++k) {
    if (!DownloadImage(flow, caller.GetImage(k), k == 1 ? L"FW1" : L"FW2", bOtp)) return 0;
    if (bCheckVersion && !DeviceVersionFits(*this, flow, caller.GetExpectedVersion(k))) return 0;
    if (k == 1) Sleep(bCheckVersion ? kFlashGapMs : kOtherGapMs);
    PostToMainWnd(WM_MP_STATUS, kStatusImageDone, 0);
    if (k == 1) caller.SetTimeStamp(GetTickCount());
  }
  return 1;
}

void CZelThread::ToolEnd(IToolCaller& caller, int nResult, UINT nNextCommand, bool bClearStatus) {
  caller.SetBusy(FALSE);
  if (CDevFlow* pFlow = g_pDevFlow) {
    pFlow->m_dwLibFlags = 0;
    pFlow->DEV_GetDeviceInfoForInternalTool();
  }
  if (bClearStatus) g_nLastStatus = 0;
  if (!nResult || caller.GetLoopsLeft() <= 0) return;
  WinPrintf(L"Auto next loop text\n");
  Sleep(kNextLoopDelayMs);
  PostMessageW(caller.GetToolHwnd(), WM_COMMAND, nNextCommand, 0);
}

void CZelThread::OnInternalToolDownload(WPARAM wParam, LPARAM) {
  auto* pCaller = reinterpret_cast<IToolCaller*>(wParam);
  if (!pCaller || !g_pDevFlow) return;
  m_pToolCaller = pCaller;
  CDevFlow& flow = *g_pDevFlow;
  flow.m_dwLibFlags = ToolLibFlags();
  int nResult = 0;
  if (pCaller->IsTwoImages())
    nResult = ToolTwoImages(*pCaller);
  else if (g_nMemoryType.load() == kOtpMemoryType)
    nResult = OtpOptionalFiles(flow, *pCaller);
  else
    nResult = DownloadImage(flow, pCaller->GetSingleImage(), L"FW", false);
  m_nLastResult = nResult;
  ToolEnd(*pCaller, nResult, kIdToolDownload, true);
}
void CZelThread::OnInternalToolErase(WPARAM wParam, LPARAM) {
  auto* pCaller = reinterpret_cast<IToolCaller*>(wParam);
  if (!pCaller || !g_pDevFlow || g_nMemoryType.load() == kOtpMemoryType) return;
  m_pToolCaller = pCaller;
  CDevFlow& flow = *g_pDevFlow;
  flow.m_dwLibFlags = ToolLibFlags() + (flow.m_dwDevFlag1 ? kToolClassKeyFlags : 0);
  TakeImage(flow, pCaller->GetSingleImage());
  WinPrintf(L"Start Erase\n");
  const int nResult = flow.Download();
  WinPrintf(L"End Erase\n");
  m_nLastResult = nResult;
  ToolEnd(*pCaller, nResult, kIdToolErase, false);
}
