// CTarvolinApp: start-up loads the configuration, the trace log and the
// app-wide objects, starts the device library and runs one front end; the
// end tears all of it down and gives the exit code.
#pragma once
#include <afx/cstring.h>

#include <afx/winapp.h>
#include "config/Settings.h"

class CTarvolinApp : public CWinApp, public CConfigIni {
 public:
  CTarvolinApp();

  BOOL InitInstance() override;
  int ExitInstance() override;

  // True when the command line selects the console mode: not empty and not
  // "/forcerestart" in any case, compared as the tail stands.
  static bool IsConsoleCommandLine(const CString& strTail);

  // The debug-output capture thread ("Debug Log"), null when not started;
  // the end stops it through its own flag and events.
  HANDLE m_pDebugThread = nullptr;

 private:
  void RunCommandLine();
  void RunDialog();

  // Which front end ran: the exit code of each follows its own rule.
  bool m_bConsoleRun = false;
  bool m_bDialogMissing = false;
};

// The program's one instance, defined with the process entry.
extern CTarvolinApp g_App;
