/*
 * The constructor publishes the object through one pointer, so the application object must exist
 * before AfxWinMain runs; without one the entry returns 1 and initialises nothing.
 */
#include "app/WinApp.h"

#include <platform/msgbox.h>

#include "app/CommandLine.h"

namespace {
CWinApp* g_pTheApp = nullptr;
}

CWinApp::CWinApp() { g_pTheApp = this; }

CWinApp::~CWinApp() {
  // A later instance may have taken the pointer over, and its registration must outlive this
  // object.
  if (g_pTheApp == this) g_pTheApp = nullptr;
}

CWinApp* AfxGetApp() { return g_pTheApp; }

int AfxWinMain(const CString& strCmdLine) {
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  app->m_strCmdLine = strCmdLine;
  app->m_lpCmdLine = CommandLineTail(strCmdLine);
  if (app->m_pszAppName.IsEmpty()) app->m_pszAppName = platform::msgbox::AppName().c_str();
  platform::msgbox::SetAppName(app->m_pszAppName.GetString());
  app->InitInstance();
  return app->ExitInstance();
}
