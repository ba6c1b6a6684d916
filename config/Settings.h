// The program's configuration: g_pConfigFile, filled from the built-in text
// (resource "ICINI" 3032) and read at the point of use, every time.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <string>

#include "config/IniFile.h"
#include "config/SettingsKeys.h"

extern CIniFile* g_pConfigFile;

// CIniFile::GetInt on g_pConfigFile. The default is 8 bits wide: settings
// with larger defaults are read with CIniFile::GetInt directly.
int GetConfigInt(BYTE byDefault, const std::string& section, const std::string& key);
// Stores the value as decimal text, creating the section and key (in memory only).
bool SetConfigInt(const std::string& section, const std::string& key, int nValue);

// The configuration part of the application object.
class CConfigIni {
 public:
  virtual ~CConfigIni() = default;
  // Creates g_pConfigFile when needed, clears the read-only attribute of
  // config.ini beside the program (never reads it) and loads the built-in text.
  void LoadConfig();
  // 1 when the built-in text was taken into m_strConfigText, else 0.
  int LoadConfigResource();

  CString m_strConfigText;
};

// Deletes g_pConfigFile and clears g_szFileVersion: the start state of this
// folder's globals (tests begin from it).
void ResetConfigGlobals();
