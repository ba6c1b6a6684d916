#include "config/Settings.h"

#include "config/FileUtil.h"

#include <afx/file.h>
#include <win/resources.h>
#include <win/text.h>

#include <cstring>

CIniFile* g_pConfigFile = nullptr;

namespace {
constexpr WORD kConfigResourceId = 3032;
}

int GetConfigInt(BYTE byDefault, const std::string& section, const std::string& key) {
  if (!g_pConfigFile) return byDefault;
  return g_pConfigFile->GetInt(byDefault, section, key);
}

bool SetConfigInt(const std::string& section, const std::string& key, int nValue) {
  if (!g_pConfigFile) return false;
  return g_pConfigFile->SetString(section, key, win::Format("%d", nValue), true);
}

void CConfigIni::LoadConfig() {
  if (!g_pConfigFile) g_pConfigFile = new CIniFile(CString());
  CString path;
  GetModuleDir(path);
  if (path.IsEmpty()) return;  // no program folder: no file of it to touch
  path += L"config.ini";
  CFileStatus status;
  if (CFile::GetStatus(path, status) && (status.m_attribute & CFile::readOnly)) {
    status.m_attribute &= static_cast<BYTE>(~CFile::readOnly);
    try {
      CFile::SetStatus(path, status);
    } catch (CFileException* e) {
      e->Delete();
    }
  }
  LoadConfigResource();
  g_pConfigFile->LoadFromText(m_strConfigText);
}

int CConfigIni::LoadConfigResource() {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(kConfigResourceId), L"ICINI");
  if (!res) return 0;
  DWORD size = SizeofResource(nullptr, res);
  HGLOBAL data = size ? LoadResource(nullptr, res) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  if (!bytes) return 0;
  // The first call only measures; the length is passed explicitly, so no terminator is needed.
  int n = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return 0;
  CString text;
  MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(size), text.GetBuffer(n), n);
  text.ReleaseBuffer(n);
  m_strConfigText = text;
  return 1;
}

void ResetConfigGlobals() {
  delete g_pConfigFile;
  // Null sends readers back to their defaults and lets LoadConfig create a new object.
  g_pConfigFile = nullptr;
  std::memset(g_szFileVersion, 0, sizeof g_szFileVersion);
}
