// The dialog's first search, on its UI thread at initialisation: every
// device opened once, the listed ones shown, the first that passes the
// check chosen and identified.
#include <win/console.h>

#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"
#include "flows/VidPidCheck.h"

void CDevFlow::DEV_GetDefaultDeviceForOmbrix() {
  devsteps::PrintName(L"CDevFlow::DEV_GetDefaultDeviceForOmbrix");
  CMainDlgSurface* pDlg = g_pMainDlg;
  if (m_dwDevHandle || !pDlg) return;
  const bool bAutoRun = devsteps::AutoRun() != 0;
  if (bAutoRun) {
    WinPrintf(L"Before SetEvent\n");
    devsteps::ResetListEvent();
  }
  const DWORD n = ZvCam_GetDeviceCount();
  m_nSelIndex = -1;
  m_nSecondIndex = -1;
  pDlg->ResetDeviceList();
  int nOpened = 0;
  int nInserted = -1;
  bool bChosen = false;
  // A chosen device that is not in the list shows its own text.
  CString strUnlistedText;
  for (DWORD i = 0; i < n; ++i) {
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    const CString strText = devsteps::ReadDeviceTexts(*this, nullptr);
    const bool bListed = CheckVidPidBuiltIn(strText) != 0;
    if (bListed) pDlg->InsertDeviceText(++nInserted, strText);
    if (!bChosen) {
      const bool bOff = devsteps::ChecksOff();
      if (bOff || devsteps::CheckListedDevice(*this, strText)) {
        DEV_IdentifyDevice();
        devsteps::ReadHubLocation(*this);
        SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
        m_nSelIndex = nOpened;
        // Without checks no entry is picked; with them the chosen one's own entry.
        if (!bOff) {
          m_nSecondIndex = bListed ? nInserted : -1;
          if (!bListed) strUnlistedText = strText;
        }
        bChosen = true;
      }
    }
    ++nOpened;
    devsteps::CloseOpenDevice(*this);
  }
  if (m_nSelIndex == -1) {
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
  } else {
    pDlg->SelectDevice(m_nSecondIndex);
    pDlg->SetDeviceText(m_nSecondIndex >= 0 ? pDlg->GetDeviceListText(m_nSecondIndex) : strUnlistedText);
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusDeviceListed, 0);
  }
  if (bAutoRun) devsteps::SetListEvent();
}
