// What every download does at its end: the dialog's countdown before the
// PASS when the serial number is saved, and the refresh of the device's
// status and texts.
#include <win/sync.h>

#include "config/Settings.h"
#include "config/SettingsKeys.h"
#include "flows/EepromConfigInfo.h"
#include "flows/FrontEnd.h"
#include "flows/SpiFlash.h"

namespace {

constexpr DWORD kCountDownMs = 1000;
constexpr const wchar_t* kCountDown[] = {L"2", L"1"};

bool SaveSnSet() { return GetConfigInt(static_cast<BYTE>(cfg::kSaveSn.def), cfg::kSection, cfg::kSaveSn.key) != 0; }

// The dialog only refreshes its controls for it. Posted past PostToMainWnd:
// a FAIL already posted must keep its id in g_nLastStatus for the result file.
void PostRefresh(CMainDlgSurface* pDlg) {
  if (pDlg) PostMessageW(pDlg->GetMainHwnd(), WM_MP_STATUS, 0, 0);
}

}  // namespace

void CEepromConfigInfo::DownloadCountDown(int nResult) {
  if (g_bCmdLineMode || !SaveSnSet()) return;
  CMainDlgSurface* pDlg = g_pMainDlg;
  for (const wchar_t* text : kCountDown) {
    if (pDlg) pDlg->SetResultText(text);
    PostRefresh(pDlg);
    Sleep(kCountDownMs);
  }
  if (nResult || !pDlg) return;
  pDlg->SetResultText(L"FAIL");
  PostRefresh(pDlg);
}

void CEepromConfigInfo::RefreshDeviceStatus() {
  StatusPage0 page{};
  ReadStatusPage0(page);
  StatusPageCodeInfo(page, m_byCodeInfo);
  MP_RefreshVersionText();
}
