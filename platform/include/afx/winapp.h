// CWinApp: the application object. The one instance registers itself; the
// entry (AfxWinMain) fills the command line and runs InitInstance, then the
// message loop when InitInstance returns TRUE, else ExitInstance, whose
// result is the exit code.
#pragma once
#include <afx/cstring.h>
#include <afx/winthread.h>

#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01
#define ID_HELP 0xE146

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  CWinApp();
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  BOOL InitInstance() override { return TRUE; }
  int ExitInstance() override { return 0; }
  // Help needs a help file; this program has none.
  void OnHelp() {}
  void SetRegistryKey(LPCWSTR key) { m_strRegistryKey = key; }
  HICON LoadIcon(UINT nIDResource) const;

  // The whole command line, and the tail after the program name.
  CString m_strCmdLine;
  CString m_lpCmdLine;
  CString m_pszAppName;
  CString m_strRegistryKey;
  DWORD m_dwRestartManagerSupportFlags = 0;
};

// The registered application object, null before its construction.
CWinApp* AfxGetApp();
// The calling thread's main window; a thread without one has the application's.
CWnd* AfxGetMainWnd();

// The framework's entry: the whole command line in, the exit code out.
int AfxWinMain(const CString& strCmdLine);
