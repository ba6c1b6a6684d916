#include "app/TarvolinApp.h"

#include <win/com.h>
#include <platform/ui.h>
#include <win/console.h>
#include <win/sync.h>
#include <win/sysinfo.h>

#include "app/ConsoleMsgBox.h"
#include "app/DebugCapture.h"
#include "app/GlobalObjects.h"
#include "app/MainDlg.h"
#include "app/ParseArg.h"
#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "device/ZvCamApi.h"
#include "device/os_info.h"
#include "flows/DevFlow.h"
#include "flows/FlowStatus.h"
#include "flows/FrontEnd.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

namespace {
constexpr int kFrontEndMode = 6;
constexpr DWORD kWorkerJoinMs = 10000;
}

CTarvolinApp::CTarvolinApp() {
  m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
  m_pszAppName = L"Tarvolin";
}

bool CTarvolinApp::IsConsoleCommandLine(const CString& strTail) {
  return !strTail.IsEmpty() && strTail.CompareNoCase(L"/forcerestart") != 0;
}

BOOL CTarvolinApp::InitInstance() {
  SetRegistryKey(L"Local AppWizard-Generated Applications");
  LoadConfig();
  const int nDebugLog = GetConfigInt(0, cfg::kSection, cfg::kDebugLog.key);
  if (nDebugLog) m_pDebugThread = StartDebugOutputCapture();
  InitTraceLog();
  GetFileVersionString();
  g_nCustomizeUI = g_pConfigFile->GetInt(cfg::kCustomizeUi.def, cfg::kSection, cfg::kCustomizeUi.key);
  g_nIniType = g_pConfigFile->GetInt(cfg::kIniType.def, cfg::kSection, cfg::kIniType.key);
  CreateGlobalObjects();
  const int nLibType = g_pConfigFile->GetInt(cfg::kLibType.def, cfg::kSection, cfg::kLibType.key);
  ZvCam_Init(static_cast<DWORD>(nDebugLog), static_cast<DWORD>(nLibType));
  g_nCustomizeUI = kFrontEndMode;

  if (IsConsoleCommandLine(m_lpCmdLine))
    RunCommandLine();
  else
    RunDialog();
  return FALSE;
}

void CTarvolinApp::RunCommandLine() {
  m_bConsoleRun = true;
  // Installed before parsing, so a box raised during the run is answered from standard input.
  InstallConsoleMessageBox();
  CoInitialize(nullptr);
  CParseArg* pParseArg = GetParseArg();
  if (pParseArg && pParseArg->Parse_Arg(m_strCmdLine)) {
    g_bCmdLineMode = 1;
    // PrintMessage skips the console until this has been called, so it comes before the first
    // message. Result.txt is not open yet, and the blank line below goes to the console alone.
    pParseArg->AttachParentConsole();
    pParseArg->PrintMessage(CString(L"\n"));
    // A failed preparation has already recorded "fail" and set the verdict, so only the operation
    // is skipped; the device is closed in both cases.
    if (pParseArg->GetICInfo()) pParseArg->Excute_Arg();
    pParseArg->CloseDevice();
  }
  CoUninitialize();
}

void CTarvolinApp::RunDialog() {
  g_bCmdLineMode = 0;
  g_pMainDlg = nullptr;
  m_pMainWnd = nullptr;
  // Nothing could show it: the modal loop would wait for ever.
  if (!platform::ui::IsInstalled()) {
    m_bDialogMissing = true;
    WinPrintf(L"Tarvolin: the operator window is not available in this build; use -f (see README.md).\n");
    return;
  }
  // US English for the dialog's texts.
  if (g_pOSInfo && g_pOSInfo->m_dwMajorVersion >= 6) SetThreadUILanguage(0x0409);
  else SetThreadLocale(0x0409);
  CDornell_Ombrix_ZvproxyDlg dlg;
  m_pMainWnd = &dlg;
  g_pMainDlg = &dlg;
  dlg.DoModal();
  g_pMainDlg = nullptr;
  m_pMainWnd = nullptr;
  // The end deletes what the worker uses: it must be gone first.
  if (!dlg.WaitForWorkerEnd(kWorkerJoinMs)) WinPrintf(L"Tarvolin: the worker thread did not end\n");
}

int CTarvolinApp::ExitInstance() {
  // The verdict of a console run before its object goes.
  const CParseArg* pParseArg = GetParseArg();
  const bool bPassed = pParseArg && pParseArg->GetVerdict() == 1;
  DeleteGlobalObjects();
  ZvCam_Uninit();
  if (GetConfigInt(0, cfg::kSection, cfg::kDebugLog.key)) StopDebugOutputCapture();
  if (m_pDebugThread) CloseHandle(m_pDebugThread);
  m_pDebugThread = nullptr;
  CloseTraceLog();
  delete g_pConfigFile;
  g_pConfigFile = nullptr;
  CWinApp::ExitInstance();
  win::console::Flush();
  // A script reads the console run's verdict from the exit code: 0 exactly
  // when Result.txt says pass. The dialog's follows the last status.
  if (m_bConsoleRun) return bPassed ? 0 : 1;
  if (m_bDialogMissing) return 1;
  return g_nLastStatus.load() != 0 ? 1 : 0;
}
