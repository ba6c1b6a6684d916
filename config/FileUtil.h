// File and path helpers shared by the configuration code, the flows and the
// front ends. None throws; failures come back as results.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <string>

// The program's own version as "a.b.d" (the third part of a.b.c.d dropped).
extern char g_szFileVersion[16];

// The program's folder with its trailing backslash (the whole path when it
// has no backslash), and the same without it. Empty when the program's path
// does not fit MAX_PATH: a cut path would name another folder.
void GetModuleDir(CString& strDir);
void GetModuleDirNoSlash(CString& strDir);

// Single-byte text of the ANSI code page to wide text and back; the
// single-byte text ends at its first zero character.
CString StringToCString(const std::string& str);
std::string CStringToString(const CString& str);

// 1 when the file was created (truncated) and all bytes written; 0 for an
// empty path, null data, size 0 or a failed create or write.
int WriteBinaryFile(const CString& strPath, const BYTE* pData, DWORD dwSize);
// The bytes as "HH " each, "\r\n" after every 16 bytes except after the last.
int WriteHexDumpFile(const CString& strPath, const BYTE* pData, DWORD dwSize);
// The file's size, 0 when it cannot be opened; others may use it meanwhile.
DWORD GetFileLength(const CString& strPath);
// Exactly dwLen bytes from the start of the file.
bool ReadFileData(const CString& strPath, BYTE* pBuf, DWORD dwLen);
// Searches for the path (wildcards allowed); 1 and the match's full path in
// strPath when the first match is a file, else 0.
int FileExists(CString& strPath);
// A path with neither ':' nor "\\" becomes relative to the program folder.
int MakeAbsolutePath(CString& strPath);
// Creates every folder of the path up to its last backslash; a failure shows
// "Create Directory (%s) : Failed !" and gives false.
bool CreateDirectories(const CString& strPath);
// Fills g_szFileVersion from the program's version information.
void GetFileVersionString();
