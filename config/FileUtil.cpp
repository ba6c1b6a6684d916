#include "config/FileUtil.h"

#include <afx/file.h>
#include <afx/msgbox.h>
#include <win/file.h>
#include <win/resources.h>
#include <win/text.h>

#include <cstring>
#include <vector>

namespace {

// The error text of a failed file operation is fetched and dropped: nothing
// reports it, but the exception must not leak.
void DropError(const CFileException& e) {
  wchar_t text[256];
  e.GetErrorMessage(text, 256);
}

int WriteWhole(const CString& strPath, const void* data, DWORD size) {
  CFile file;
  CFileException e;
  if (!file.Open(strPath, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary, &e)) {
    DropError(e);
    return 0;
  }
  try {
    file.Write(data, size);
    // Close stays inside the try because it can throw as Write can, and a failed close must also
    // give 0.
    file.Close();
  } catch (CFileException* ex) {
    DropError(*ex);
    // MFC throws this exception by pointer, so the handler has to free it with Delete.
    ex->Delete();
    return 0;
  }
  return 1;
}

// The full path of a search name: relative names are taken from the current directory.
CString FullPathOf(const CString& path) {
  if ((path.GetLength() >= 2 && path[1] == L':') || path.Left(2) == L"\\\\") return path;
  wchar_t cwd[MAX_PATH];
  DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
  CString dir = (n > 0 && n < MAX_PATH) ? CString(cwd) : CString();
  // A path from the root lacks just the drive, so with C:\work current, \fw\a.bin becomes
  // C:\fw\a.bin.
  if (!path.IsEmpty() && path[0] == L'\\') return dir.Left(2) + path;
  if (!dir.IsEmpty() && dir[dir.GetLength() - 1] != L'\\') dir += L'\\';
  return dir + path;
}

}  // namespace

void GetModuleDir(CString& strDir) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    strDir.Empty();
    return;
  }
  strDir = path;
  int cut = strDir.ReverseFind(L'\\');
  if (cut >= 0) strDir = strDir.Left(cut + 1);
}

void GetModuleDirNoSlash(CString& strDir) {
  GetModuleDir(strDir);
  if (!strDir.IsEmpty() && strDir[strDir.GetLength() - 1] == L'\\') strDir = strDir.Left(strDir.GetLength() - 1);
}

CString StringToCString(const std::string& str) { return CString(win::AnsiToWide(str.c_str())); }

std::string CStringToString(const CString& str) { return win::WideToAnsi(str.GetString()); }

int WriteBinaryFile(const CString& strPath, const BYTE* pData, DWORD dwSize) {
  if (strPath.IsEmpty() || !pData || dwSize == 0) return 0;
  return WriteWhole(strPath, pData, dwSize);
}

int WriteHexDumpFile(const CString& strPath, const BYTE* pData, DWORD dwSize) {
  if (strPath.IsEmpty() || !pData || dwSize == 0) return 0;
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Three characters a byte plus two for each 16 bytes: 32 bytes reserve 96 + 4 = 100, and 98 are
  // used because the last line gets no break.
  text.reserve(dwSize * 3 + dwSize / 8);
  for (DWORD i = 0; i < dwSize; ++i) {
    text += kHex[pData[i] >> 4];
    text += kHex[pData[i] & 0xF];
    text += ' ';
    if ((i + 1) % 16 == 0 && i + 1 < dwSize) text += "\r\n";
  }
  return WriteWhole(strPath, text.data(), static_cast<DWORD>(text.size()));
}

DWORD GetFileLength(const CString& strPath) {
  if (strPath.IsEmpty()) return 0;
  CFile file;
  if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone | CFile::typeBinary)) return 0;
  try {
    return static_cast<DWORD>(file.GetLength());
  } catch (CFileException* ex) {
    ex->Delete();
    return 0;
  }
}

bool ReadFileData(const CString& strPath, BYTE* pBuf, DWORD dwLen) {
  if (strPath.IsEmpty() || !pBuf || dwLen == 0) return false;
  CFile file;
  if (!file.Open(strPath, CFile::modeRead | CFile::typeBinary)) return false;
  try {
    DWORD done = 0;
    while (done < dwLen) {
      // Read may return fewer bytes than asked, so the loop goes on from done until the buffer is
      // full.
      UINT n = file.Read(pBuf + done, dwLen - done);
      if (n == 0) return false;  // shorter than asked
      done += n;
    }
  } catch (CFileException* ex) {
    ex->Delete();
    return false;
  }
  return true;
}

int FileExists(CString& strPath) {
  // Works on a copy so that a failed search leaves the caller's path as it was.
  CString path = strPath;
  path.Replace(L'/', L'\\');
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  CString name(data.cFileName);
  if (name == L"." || name == L".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  CString full = FullPathOf(path);
  strPath = full.Left(full.ReverseFind(L'\\') + 1) + name;
  return 1;
}

int MakeAbsolutePath(CString& strPath) {
  strPath.Replace(L'/', L'\\');
  if (strPath.Find(L':') < 0 && strPath.Find(L"\\\\") < 0) {
    CString dir;
    GetModuleDir(dir);
    strPath = dir + strPath;
  }
  return 1;
}

bool CreateDirectories(const CString& strPath) {
  CString path = strPath;
  if (path.IsEmpty() || path.Find(L':') < 0) {
    wchar_t cwd[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, cwd);
    path = CString(cwd) + L"\\" + path;
  }
  // Starting three past the colon skips the drive root. For C:\a\b\x.bin the passes handle C:\a
  // and then C:\a\b; x.bin has no backslash after it and is left alone.
  for (int p = path.Find(L':') + 3, slash; (slash = path.Find(L'\\', p)) >= 0; p = slash + 1) {
    CString folder = path.Left(slash);
    DWORD attrs = GetFileAttributesW(folder);
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (CreateDirectoryW(folder, nullptr)) continue;
    CString text;
    text.Format(L"Create Directory (%s) : Failed !", folder + L"\\");
    AfxMessageBox(text);
    return false;
  }
  return true;
}
