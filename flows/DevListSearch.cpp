// The worker's search after a device change or a result: keep the device at
// the remembered place when it is still there, else choose anew.
#include <win/console.h>

#include <vector>

#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"
#include "flows/VidPidCheck.h"

namespace {

// Where the first pass put a listed device in the list control.
struct ListedAt {
  DWORD dwPort;
  DWORD dwHub;
  int nPosition;
};

// Hub 0 stands for an unknown place and matches nothing, so such a device gets -1 even if it was
// listed. Among equal places the first inserted wins.
int PositionOf(const std::vector<ListedAt>& listed, DWORD dwPort, DWORD dwHub) {
  for (const ListedAt& l : listed)
    if (l.dwPort == dwPort && l.dwHub == dwHub && dwHub != 0) return l.nPosition;
  return -1;
}

}  // namespace

// Works in two passes: the first fills the list and looks for the remembered place, the second
// runs only when that place was not found and takes the first device that passes the check.
void CDevFlow::DEV_GetDeviceListForOmbrix(LPARAM lSearchArg) {
  devsteps::PrintName(L"CDevFlow::DEV_GetDeviceListForOmbrix");
  CMainDlgSurface* pDlg = g_pMainDlg;
  if (m_dwDevHandle || !pDlg) return;
  const bool bAutoRun = devsteps::AutoRun() != 0;
  if (bAutoRun) {
    WinPrintf(L"Before SetEvent\n");
    devsteps::ResetListEvent();
  }
  const DWORD n = ZvCam_GetDeviceCount();
  m_nSelIndex = -1;
  pDlg->ResetDeviceList();
  int nOpened = 0;
  int nInserted = -1;
  DWORD dwPort = 0, dwHub = 0;
  // Read before the second pass, which clears the remembered place.
  pDlg->GetHubLocation(dwPort, dwHub);
  std::vector<ListedAt> listed;
  for (DWORD i = 0; i < n; ++i) {
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    devsteps::ReadHubLocation(*this);
    const CString strText = devsteps::ReadDeviceTexts(*this, nullptr);
    if (CheckVidPidBuiltIn(strText)) {
      pDlg->InsertDeviceText(++nInserted, strText);
      listed.push_back({m_dwHubPort, m_dwHubLocation, nInserted});
      if (devsteps::IsAtLocation(*this, dwPort, dwHub)) {
        // The two indexes count differently: nOpened skips devices that failed to open, nInserted
        // also skips unlisted ones. If device 0 does not open, 1 is unlisted and 2 matches, they
        // are 1 and 0.
        m_nSelIndex = nOpened;
        m_nSecondIndex = nInserted;
        // Needs the device still open, so it comes before the close. The loop goes on after a
        // match so that the remaining devices are listed too.
        DEV_IdentifyDevice();
      }
    }
    devsteps::CloseOpenDevice(*this);
    WinPrintf(L"MP_CloseDevice\n");
    if (bAutoRun) {
      WinPrintf(L"SetEvent\n");
      devsteps::SetListEvent();
    }
    ++nOpened;
  }

  CString strUnlistedText;
  if (m_nSelIndex == -1) {
    int nCount = 0;
    bool bChosen = false;
    pDlg->SetHubLocation(0, 0);
    for (DWORD i = 0; i < n && !bChosen; ++i) {
      if (!MP_OpenDevice(static_cast<int>(i))) continue;
      const CString strText = devsteps::ReadDeviceTexts(*this, nullptr);
      devsteps::ReadHubLocation(*this);
      SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
      m_nSelIndex = nCount;
      bChosen = devsteps::ChecksOff() || devsteps::CheckListedDevice(*this, strText);
      if (bChosen) {
        DEV_IdentifyDevice();
        // The chosen device's own entry, not whichever is first.
        m_nSecondIndex = PositionOf(listed, m_dwHubPort, m_dwHubLocation);
        if (m_nSecondIndex < 0) strUnlistedText = strText;
      }
      devsteps::CloseOpenDevice(*this);
      // Counts the opened devices that were turned down, so the chosen one's index follows the
      // same numbering as nOpened in the first pass.
      if (!bChosen) ++nCount;
    }
    if (!bChosen && n > 0) {
      m_nSelIndex = nCount;
      DEV_IdentifyDevice();
      m_nSecondIndex = 0;
    }
  }

  // A chosen device is not enough: with an empty list control the search still reports no device.
  if (m_nSelIndex != -1 && pDlg->GetDeviceCount() > 0) {
    pDlg->SelectDevice(m_nSecondIndex);
    // A negative position means the chosen device has no list entry, so its own text is shown
    // instead.
    pDlg->SetDeviceText(m_nSecondIndex >= 0 ? pDlg->GetDeviceListText(m_nSecondIndex) : strUnlistedText);
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusDeviceListed, lSearchArg);
  } else {
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
  }
}
