// The application object of the class library, as far as this program uses
// it: the one instance registers itself, the entry fills the command line and
// runs InitInstance, then ExitInstance, whose result is the exit code.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#define AFX_RESTART_MANAGER_SUPPORT_RESTART 0x01
#define ID_HELP 0xE146

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // Help needs a help file; this program has none.
  void OnHelp() {}
  void SetRegistryKey(LPCWSTR key) { m_strRegistryKey = key; }

  // The whole command line, and the tail after the program name.
  CString m_strCmdLine;
  CString m_lpCmdLine;
  CString m_pszAppName;
  CString m_strRegistryKey;
  void* m_pMainWnd = nullptr;
  DWORD m_dwRestartManagerSupportFlags = 0;
};

// The registered application object, null before its construction.
CWinApp* AfxGetApp();

// The framework's entry: the whole command line in, the exit code out. With
// an InitInstance that returns TRUE there is no message loop to run here, so
// both results go on to ExitInstance.
int AfxWinMain(const CString& strCmdLine);
