// CreateFileA: the name converted from the ANSI code page, then CreateFileW.
#include <win/file.h>
#include <win/text.h>

HANDLE CreateFileA(LPCSTR fileName, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  const std::wstring name = fileName ? win::AnsiToWide(fileName) : std::wstring();
  return CreateFileW(fileName ? name.c_str() : nullptr, access, share, sa, disposition, flags, templateFile);
}
