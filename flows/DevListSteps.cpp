#include "flows/DevListSteps.h"

#include <win/console.h>
#include <win/sync.h>

#include "config/ICTypeIni.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/FrontEnd.h"
#include "flows/VidPidCheck.h"

namespace devsteps {

namespace {

// The default passes through a BYTE, so only 0 to 255 survives; PortNo reads the file directly and
// keeps its default as an int.
int Setting(const IntSetting& s) { return GetConfigInt(static_cast<BYTE>(s.def), cfg::kSection, s.key); }

constexpr int kCheckWithListFile = 2;

}  // namespace

int AutoRun() { return Setting(cfg::kAutoRun); }
int CheckIni() { return Setting(cfg::kCheckVidPidIni); }
int CheckBin() { return Setting(cfg::kCheckVidPidBin); }
int LockPort() { return Setting(cfg::kLockPort); }

int PortNo() {
  if (!g_pConfigFile) return cfg::kPortNo.def;
  return g_pConfigFile->GetInt(cfg::kPortNo.def, cfg::kSection, cfg::kPortNo.key);
}

CString ReadDeviceTexts(CDevFlow& flow, CString* pManufacturer) {
  CString strUnkept;
  // A device whose identity cannot be read must not show the previous one's.
  flow.m_wDevVid = flow.m_wDevPid = flow.m_wDevRev = 0;
  // Callers that do not want the manufacturer pass null, and the name goes into a local string
  // that is dropped.
  ZvCam_GetVidPidManufacturer(flow.m_dwDevHandle, &flow.m_wDevVid, &flow.m_wDevPid, &flow.m_wDevRev,
                              pManufacturer ? pManufacturer : &strUnkept);
  flow.m_strDevVidPid.Format(L"VID_%04X&PID_%04X", flow.m_wDevVid, flow.m_wDevPid);
  // Searches compare this text whole, so its format must stay stable; four-digit padding turns
  // 0x5A into 005A.
  flow.m_strDevText[kDevTextVidPidRev].Format(L"VID_%04X&PID_%04X&REV_%04X", flow.m_wDevVid, flow.m_wDevPid,
                                               flow.m_wDevRev);
  return flow.m_strDevText[kDevTextVidPidRev];
}

void ReadHubLocation(CDevFlow& flow) {
  // A failed query must not leave the previous device's place behind.
  flow.m_dwHubPort = 0;
  flow.m_dwHubLocation = 0;
  ZvCam_GetHubPort(flow.m_dwDevHandle, &flow.m_dwHubPort, &flow.m_dwHubLocation);
}

// ReadHubLocation leaves hub 0 when the query fails, so refusing 0 keeps two unknown places from
// counting as the same.
bool IsAtLocation(const CDevFlow& flow, DWORD dwPort, DWORD dwHub) {
  return dwHub != 0 && flow.m_dwHubPort == dwPort && flow.m_dwHubLocation == dwHub;
}

// Setting 0 checks the firmware and ignores the text, 2 uses the list file, and any other value
// uses the built-in check. The result is kept in the record as well as returned.
int CheckListedDevice(CDevFlow& flow, const CString& strDevText) {
  const int nIni = CheckIni();
  if (nIni == 0)
    flow.m_nVidPidCheckResult = CheckVidPidFirmware();
  else if (nIni == kCheckWithListFile)
    flow.m_nVidPidCheckResult = CheckVidPidFile(strDevText);
  else
    flow.m_nVidPidCheckResult = CheckVidPidBuiltIn(strDevText);
  return flow.m_nVidPidCheckResult;
}

void ReadICTypeConfig() {
  // Taken before the pointer test so that the table cannot be swapped between test and read by
  // another holder of the lock.
  ICTypeTableGuard lock(ICTypeTableLock());
  if (g_pICTypeIni) g_pICTypeIni->ReadICTypeConfig();
}

void ResetListEvent() {
  if (CMainDlgSurface* pDlg = g_pMainDlg) ResetEvent(pDlg->GetListEvent());
}

void SetListEvent() {
  if (CMainDlgSurface* pDlg = g_pMainDlg) SetEvent(pDlg->GetListEvent());
}

void CloseOpenDevice(CDevFlow& flow) {
  ZvCam_CloseDevice(flow.m_dwDevHandle);
  flow.SetDevHandle(0);
}

void PrintName(const wchar_t* pszName) { WinPrintf(L"%s()\n", pszName); }

}  // namespace devsteps
