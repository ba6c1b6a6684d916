/*
 * Looks up the FileVersion text of the running program for the first language listed in its
 * version resource and keeps a shortened copy in g_szFileVersion, which stays empty when a lookup
 * fails.
 */
#include "config/FileUtil.h"

#include <win/resources.h>
#include <win/version.h>

#include <cstring>
#include <vector>

char g_szFileVersion[16] = {};

void GetFileVersionString() {
  std::memset(g_szFileVersion, 0, sizeof g_szFileVersion);
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path, &handle);
  if (size == 0) return;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path, handle, size, block.data())) return;

  WORD* translation = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &len) ||
      len < 2 * sizeof(WORD))
    return;
  CString query;
  query.Format(L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
  wchar_t* text = nullptr;
  if (!VerQueryValueW(block.data(), query, reinterpret_cast<LPVOID*>(&text), &len) || !text) return;

  // a.b.c.d gives a.b.d; a text without three dots stays as it is.
  CString version(text);
  int first = version.Find(L'.');
  int second = first < 0 ? -1 : version.Find(L'.', first + 1);
  int third = second < 0 ? -1 : version.Find(L'.', second + 1);
  if (third >= 0) version = version.Left(second + 1) + version.Mid(third + 1);
  std::string narrow = CStringToString(version);
  // The cleared buffer and the limit of 15 characters keep the text zero-terminated.
  std::strncpy(g_szFileVersion, narrow.c_str(), sizeof g_szFileVersion - 1);
}
