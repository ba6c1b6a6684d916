// The selected device found again: by its list text after the operator
// picked another entry, and by its hub location before an operation.
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"

namespace {

// m_dwNumeric5 slots of the two presence flags.
constexpr size_t kPresentClassKey = 0, kPresentNewerChip = 1;

}  // namespace

int CDevFlow::DEV_GetDeviceListAfterReset() {
  devsteps::PrintName(L"CDevFlow::DEV_GetDeviceListAfterReset");
  CMainDlgSurface* pDlg = g_pMainDlg;
  if (m_dwDevHandle) return 1;
  if (m_nSelIndex == -1 || !pDlg) {
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
    return 0;
  }
  const CString strWanted = pDlg->GetDeviceText();
  const DWORD n = ZvCam_GetDeviceCount();
  int nOpened = 0;
  CString strText;
  bool bFound = false;
  for (DWORD i = 0; i < n; ++i) {
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    strText = devsteps::ReadDeviceTexts(*this, nullptr);
    bFound = strText == strWanted;
    if (bFound) break;
    devsteps::CloseOpenDevice(*this);
    ++nOpened;
  }
  if (!bFound) {
    // The caller does not look at the result.
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
    return 1;
  }
  m_nSelIndex = nOpened;
  devsteps::ReadHubLocation(*this);
  SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
  if (devsteps::AutoRun()) devsteps::SetListEvent();
  DEV_IdentifyDevice();
  if (!devsteps::ChecksOff()) devsteps::CheckListedDevice(*this, strText);
  devsteps::CloseOpenDevice(*this);
  PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusDeviceListed, 0);
  return 1;
}

int CDevFlow::Dev_OpenDeviceForMultiCamera() {
  devsteps::PrintName(L"CDevFlow::Dev_OpenDeviceForMultiCamera");
  if (m_dwDevHandle) return 1;
  if (m_nSelIndex == -1) {
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
    return 0;
  }
  DWORD dwPort = 0, dwHub = 0;
  if (CMainDlgSurface* pDlg = g_pMainDlg) pDlg->GetHubLocation(dwPort, dwHub);
  const DWORD n = ZvCam_GetDeviceCount();
  for (DWORD i = static_cast<DWORD>(m_nSelIndex); i < n; ++i) {
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    devsteps::ReadHubLocation(*this);
    if (devsteps::IsAtLocation(*this, dwPort, dwHub)) return 1;
    devsteps::CloseOpenDevice(*this);
  }
  // Takes the dialog out of its running state.
  PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
  return 0;
}

void CDevFlow::DEV_GetDeviceListExist() {
  devsteps::PrintName(L"CDevFlow::DEV_GetDeviceListExist");
  m_dwNumeric5[kPresentClassKey] = 0;
  m_dwNumeric5[kPresentNewerChip] = 0;
  const DWORD n = ZvCam_GetDeviceCount();
  // Each open closes the one before; the last stays open.
  for (DWORD i = 0; i < n; ++i) {
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    MP_ReadChipId();
    const ChipIdPair id{m_byChipNibble[0], m_byChipNibble[1]};
    if (IsClassKeyChip(id)) m_dwNumeric5[kPresentClassKey] = 1;
    if (IsNewerChip(id)) m_dwNumeric5[kPresentNewerChip] = 1;
  }
  PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusDeviceListed, 0);
}
