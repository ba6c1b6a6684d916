#include "app/GlobalObjects.h"

#include "app/ParseArg.h"
#include "app/SampleRateDlg.h"
#include "app/ZelThread.h"
#include "config/ICTypeIni.h"
#include "device/os_info.h"
#include "flows/FlowFactory.h"

CWinThread* g_pWorkerThread = nullptr;
COtherFrontEnd* g_pOtherDlg1 = nullptr;
COtherFrontEnd* g_pOtherDlg2 = nullptr;

void CreateGlobalObjects() {
  DeleteGlobalObjects();
  {
    ICTypeTableGuard lock(ICTypeTableLock());
    CICTypeIni* pTable = ResetICTypeTable();
    pTable->BuildICIniList();
    pTable->SelectDefaultICIni();
    pTable->ReadICTypeConfig();
  }
  g_pOSInfo = new COSInfo;
  g_pOSInfo->Query();
  g_pParseArg = new CParseArg;
  g_pSampleRateDlg = new CSampleRateDlg;
  g_pSampleRateDlg->m_wRateMask = 0;
  CreateDevFlow();
}

void DeleteGlobalObjects() {
  if (g_pDevFlow) DeleteDevFlow(0);
  if (g_pOSInfo) {
    g_pOSInfo->FreeKernel32();
    delete g_pOSInfo;
    g_pOSInfo = nullptr;
  }
  // Both IC-type tables: the table and the built-in VID/PID list.
  DeleteICTypeTables();
  delete g_pParseArg;
  g_pParseArg = nullptr;
  delete g_pSampleRateDlg;
  g_pSampleRateDlg = nullptr;
}
