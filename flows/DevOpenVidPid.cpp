// The console's open: the first device the built-in VID/PID list accepts,
// optionally only at one hub port ("LockPort", "PortNo").
#include <win/console.h>

#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"
#include "flows/VidPidCheck.h"

namespace {

constexpr wchar_t kNoDeviceText[] = L"Cannot find Corvana USB Audio!\n";
constexpr wchar_t kMismatchText[] = L"Check VID/PID Mismatch!\n";

// The port rule: no lock; the first port taken and kept in memory; or that port.
bool PortAccepted(int nLock, int nPort, DWORD dwDevicePort) {
  if (nLock == 0) return true;
  // Under a lock, port 0 means none is chosen yet, so this device's port is stored and accepted.
  // With lock 1 and port 3, a device at port 4 is refused.
  if (nPort == 0) {
    SetConfigInt(cfg::kSection, cfg::kPortNo.key, static_cast<int>(dwDevicePort));
    WinPrintf(L"Set Value\n");
    return true;
  }
  return static_cast<DWORD>(nPort) == dwDevicePort;
}

void Report(const CTraceLog& trace, const wchar_t* pszText) {
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", pszText);
  PrintConsoleMessage(pszText);
}

}  // namespace

int CDevFlow::DEV_OpenDeviceByVIDPID() {
  CTraceLog trace(L"CDevFlow::DEV_OpenDeviceByVIDPID", 0, TRACE_CAT_FLOW);
  devsteps::PrintName(L"CDevFlow::DEV_OpenDeviceByVIDPID");
  if (m_dwDevHandle) return 1;
  // Both settings are read once before the loop, so every device is judged by the same values.
  const int nLock = devsteps::LockPort();
  const int nPort = devsteps::PortNo();
  const DWORD n = ZvCam_GetDeviceCount();
  if (n == 0) {
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
    Report(trace, kNoDeviceText);
    return 0;
  }
  bool bAccepted = false;
  for (DWORD i = 0; i < n && !bAccepted; ++i) {
    // An index that fails to open is skipped; if no index opens, the result is the mismatch
    // status, not the no-device one.
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    devsteps::ReadHubLocation(*this);
    SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
    const CString strText = devsteps::ReadDeviceTexts(*this, &m_strSN);
    // The list check comes first, so a device outside the list never has its port stored by
    // PortAccepted.
    bAccepted = CheckVidPidBuiltIn(strText) && PortAccepted(nLock, nPort, m_dwHubPort);
    // A refused device is closed before the next index is tried; the accepted one stays open for
    // the steps after the loop.
    if (!bAccepted) devsteps::CloseOpenDevice(*this);
  }
  if (!bAccepted) {
    PostToMainWnd(WM_MP_FAIL, devsteps::kStatusVidPidMismatch, 0);
    Report(trace, kMismatchText);
    return 0;
  }
  MP_ReadChipId();
  devsteps::ReadICTypeConfig();
  PostToMainWnd(WM_MP_DEVICEOPENED, 0, 0);
  return 1;
}
