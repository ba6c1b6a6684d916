// The selected device found again: by its list position and text after the
// operator picked another entry, and by its hub location before an operation.
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"
#include "flows/VidPidCheck.h"

namespace {

// m_dwNumeric5 slots of the two presence flags.
constexpr size_t kPresentClassKey = 0, kPresentNewerChip = 1;

// A device of the walk: its index and how many opened before it.
struct Candidate {
  int nDevice = -1;
  int nOpened = 0;
};

}  // namespace

int CDevFlow::DEV_GetDeviceListAfterReset() {
  devsteps::PrintName(L"CDevFlow::DEV_GetDeviceListAfterReset");
  CMainDlgSurface* pDlg = g_pMainDlg;
  if (m_dwDevHandle) return 1;
  if (m_nSelIndex == -1 || !pDlg) {
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
    return 0;
  }
  // The picked entry is found by its list position (the search lists the
  // devices that pass the built-in check, in open order), with its text as
  // the check: two identical boards differ only there. When the list has
  // changed under the pick, the first device with the text.
  const int nPicked = m_nSelIndex;
  const CString strWanted = pDlg->GetDeviceText();
  const DWORD n = ZvCam_GetDeviceCount();
  int nOpened = 0, nListed = -1;
  Candidate first, picked;
  for (DWORD i = 0; i < n; ++i) {
    if (!MP_OpenDevice(static_cast<int>(i))) continue;
    const CString strText = devsteps::ReadDeviceTexts(*this, nullptr);
    if (CheckVidPidBuiltIn(strText)) ++nListed;
    if (strText == strWanted) {
      if (first.nDevice < 0) first = {static_cast<int>(i), nOpened};
      if (nListed == nPicked) picked = {static_cast<int>(i), nOpened};
    }
    if (picked.nDevice >= 0) break;
    devsteps::CloseOpenDevice(*this);
    ++nOpened;
  }
  const Candidate found = picked.nDevice >= 0 ? picked : first;
  bool bOpen = picked.nDevice >= 0;
  if (!bOpen && found.nDevice >= 0 && MP_OpenDevice(found.nDevice)) {
    devsteps::ReadDeviceTexts(*this, nullptr);
    bOpen = true;
  }
  if (!bOpen) {
    // The caller does not look at the result.
    PostToMainWnd(WM_MP_DEVICEINFO, devsteps::kStatusNoDevice, 0);
    return 1;
  }
  m_nSelIndex = found.nOpened;
  devsteps::ReadHubLocation(*this);
  SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
  if (devsteps::AutoRun()) devsteps::SetListEvent();
  DEV_IdentifyDevice();
  if (!devsteps::ChecksOff()) devsteps::CheckListedDevice(*this, strWanted);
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
