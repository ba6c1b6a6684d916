// Code pages and Windows-semantics printf formatting.
#pragma once
#include <cstdarg>
#include <string>
#include <string_view>
#include <win/types.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_THREAD_ACP 3
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define MB_PRECOMPOSED 0x00000001
#define WC_NO_BEST_FIT_CHARS 0x00000400

// The ANSI code page is UTF-8 here. Bytes that are not valid UTF-8 map to the
// lone code points U+DC80..U+DCFF and back, so no byte of an ANSI text is lost.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();

namespace win {
std::wstring AnsiToWide(std::string_view s);
std::string WideToAnsi(std::wstring_view s);

// printf with the Windows runtime's rules: in a wide format %s is a wide string
// and %S a narrow one (the reverse in a narrow format); %hs/%ls/%ws are
// explicit; 'l' on an integer is 32-bit (LONG), ll/I64 64-bit, I/z pointer-sized.
std::wstring FormatV(const wchar_t* fmt, va_list ap);
std::string FormatV(const char* fmt, va_list ap);
std::wstring Format(const wchar_t* fmt, ...);
std::string Format(const char* fmt, ...);
}  // namespace win
