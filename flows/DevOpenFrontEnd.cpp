/*
 * Hands a device's hub place to the dialog or, failing that, the command-line object, and silently
 * drops places and messages that have no receiver.
 */
#include "flows/DevOpenFrontEnd.h"

#include "flows/FrontEnd.h"
#include "flows/SpiFlash.h"

CParseArgSurface* g_pParseArg = nullptr;

void SetDeviceLocation(DWORD dwPort, DWORD dwHub) {
  if (CMainDlgSurface* pDlg = g_pMainDlg) {
    pDlg->SetHubLocation(dwPort, dwHub);
    return;
  }
  if (CParseArgSurface* pArg = g_pParseArg) pArg->SetHubLocation(dwPort, dwHub);
}

void PrintConsoleMessage(const CString& strText) {
  if (!g_bCmdLineMode) return;
  if (CParseArgSurface* pArg = g_pParseArg) pArg->PrintMessage(strText);
}
