#include <afx/winapp.h>
#include <afx/wnd.h>
#include <platform/cmdline.h>
#include <platform/msgbox.h>
#include <platform/ui.h>

namespace platform::afx {
void SetCurrentThreadObject(CWinThread* thread);
}

namespace {
CWinApp* g_pTheApp = nullptr;
}

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp() {
  g_pTheApp = this;
  // The application object is not deleted by its thread's end.
  m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
  if (g_pTheApp == this) g_pTheApp = nullptr;
}

CWinApp* AfxGetApp() { return g_pTheApp; }

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  CWnd* wnd = thread ? thread->GetMainWnd() : nullptr;
  if (!wnd && g_pTheApp && thread != g_pTheApp) wnd = g_pTheApp->GetMainWnd();
  return wnd;
}

int AfxWinMain(const CString& strCmdLine) {
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  app->m_nThreadID = GetCurrentThreadId();
  platform::afx::SetCurrentThreadObject(app);
  app->m_strCmdLine = strCmdLine;
  app->m_lpCmdLine = platform::CommandLineTail(strCmdLine.GetString()).c_str();
  if (app->m_pszAppName.IsEmpty()) app->m_pszAppName = platform::msgbox::AppName().c_str();
  platform::msgbox::SetAppName(app->m_pszAppName.GetString());
  platform::ui::ChooseBackend();
  const int code = app->InitInstance() ? app->Run() : app->ExitInstance();
  platform::afx::SetCurrentThreadObject(nullptr);
  return code;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIconW(nullptr, MAKEINTRESOURCEW(nIDResource)); }
