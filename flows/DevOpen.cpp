// Opening and closing the device for the front ends: by index, by the
// IC-type INI, and the device information of an open device.
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/DevOpenFrontEnd.h"
#include "flows/FlowStatus.h"

namespace {

using devsteps::kStatusNoDevice;

// Counts device indexes, not repeats of one index: the loops try 0, 1 and 2 in turn.
constexpr int kOpenTries = 3;

}  // namespace

// The reset needs the handle, so it comes before the close, which forgets it.
void CDevFlow::DEV_CloseDevice() {
  // The device goes back to its ROM; it re-enumerates, nobody reopens it.
  if (m_dwDevHandle) ZvCam_ResetToRom(m_dwDevHandle, m_dwLibFlags);
  DEV_CloseDeviceNoReset();
}

void CDevFlow::DEV_CloseDeviceNoReset() {
  devsteps::PrintName(L"CDevFlow::DEV_CloseDevice");
  devsteps::CloseOpenDevice(*this);
}

int CDevFlow::DEV_OpenDevice() {
  devsteps::PrintName(L"CDevFlow::DEV_OpenDevice");
  // A handle already held counts as success, with no new open and no message.
  if (m_dwDevHandle) return 1;
  for (int i = 0; i < kOpenTries; ++i)
    if (MP_OpenDevice(i)) return 1;
  PostToMainWnd(WM_MP_DEVICEINFO, kStatusNoDevice, 0);
  return 0;
}

int CDevFlow::DEV_OpenDeviceByICIni() {
  devsteps::PrintName(L"CDevFlow::DEV_OpenDeviceByICIni");
  if (m_dwDevHandle) return 1;
  // Ends as the index that opened, or as 3 when none did, which is the failure test below.
  int i = 0;
  while (i < kOpenTries && !MP_OpenDevice(i)) ++i;
  if (i == kOpenTries) {
    PostToMainWnd(WM_MP_DEVICEINFO, kStatusNoDevice, 0);
    return 0;
  }
  // From here the device is open. The steps fill the record one after another, and the opened
  // message goes out last, after the texts, place, chip id and configuration steps.
  devsteps::ReadDeviceTexts(*this, &m_strSN);
  devsteps::ReadHubLocation(*this);
  SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
  MP_ReadChipId();
  devsteps::ReadICTypeConfig();
  PostToMainWnd(WM_MP_DEVICEOPENED, 0, 0);
  return 1;
}

int CDevFlow::DEV_OpenDeviceByICIni(int nIndex) {
  devsteps::PrintName(L"CDevFlow::DEV_OpenDeviceByICIni");
  if (m_dwDevHandle) return 1;
  // Only the given index is tried; a failure posts the no-device status without moving on to
  // another.
  if (!MP_OpenDevice(nIndex)) {
    PostToMainWnd(WM_MP_DEVICEINFO, kStatusNoDevice, 0);
    return 0;
  }
  devsteps::ReadHubLocation(*this);
  SetDeviceLocation(m_dwHubPort, m_dwHubLocation);
  MP_ReadChipId();
  devsteps::ReadDeviceTexts(*this, &m_strSN);
  devsteps::ReadICTypeConfig();
  PostToMainWnd(WM_MP_DEVICEOPENED, 0, 0);
  return 1;
}

void CDevFlow::DEV_GetDeviceInfo() {
  devsteps::PrintName(L"CDevFlow::DEV_GetDeviceInfo");
  MP_GetDeviceIdentity();
  PostToMainWnd(WM_MP_DEVICEINFO, 0, 0);
}

void CDevFlow::DEV_GetDeviceInfoForInternalTool() {
  devsteps::PrintName(L"CDevFlow::DEV_GetDeviceInfoForInternalTool");
  MP_GetDeviceInfo();
  PostToMainWnd(WM_MP_DEVICEINFO, 0, 0);
}
