// The text files a run records its outcome in (Result.txt, burn_result.txt):
// the writes and closes both front ends make, each telling whether the text
// reached the file. A file that is not open takes nothing.
#pragma once
#include <afx/cstring.h>
#include <afx/file.h>

inline constexpr wchar_t kResultFile[] = L"Result.txt";

bool IsResultFileOpen(const CFile& file);
// False when the text could not be written.
bool WriteResultText(CStdioFile& file, LPCWSTR pszText);
// Closes without a flush (the end of the object's life).
void AbortResultFile(CStdioFile& file);
// False when the close (which flushes) failed; the file is closed either way.
bool CloseResultFileChecked(CStdioFile& file);
// Result.txt in the folder, created or emptied, for reading and writing.
bool OpenResultTextFile(CStdioFile& file, const CString& strFolder, UINT nShare);
CString ResultFilePathIn(const CString& strFolder);
