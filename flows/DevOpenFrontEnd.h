// Where an opened device's place goes and how the open operations speak in
// the console mode: the command-line object implements this surface (the
// dialog has its own, CMainDlgSurface).
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

class CParseArgSurface {
 public:
  virtual ~CParseArgSurface() = default;
  // The opened device's hub location: port address and hub device instance.
  virtual void SetHubLocation(DWORD dwPort, DWORD dwHub) = 0;
  // One message on the calling console; the text is data, never a format.
  virtual void PrintMessage(const CString& strText) = 0;
};

// The command-line object while it exists; null in tests that have none.
extern CParseArgSurface* g_pParseArg;

// Into the dialog's hub location when the dialog exists, else into the
// command-line object, else nowhere.
void SetDeviceLocation(DWORD dwPort, DWORD dwHub);
// In the console mode (g_bCmdLineMode and a command-line object) prints the text.
void PrintConsoleMessage(const CString& strText);
