// Windows base types with the sizes Windows gives them (LLP64: LONG is 32-bit).
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using DWORD64 = std::uint64_t;
using QWORD = std::uint64_t;
using UINT = unsigned int;
using UINT8 = std::uint8_t;
using UINT16 = std::uint16_t;
using UINT32 = std::uint32_t;
using UINT64 = std::uint64_t;
using INT = int;
using INT32 = std::int32_t;
using INT64 = std::int64_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using SHORT = std::int16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = int;
using BOOLEAN = BYTE;
using CHAR = char;
using WCHAR = wchar_t;
using TCHAR = wchar_t;
using FLOAT = float;
using HRESULT = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = ULONG_PTR;
using PDWORD_PTR = DWORD_PTR*;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
using LCID = DWORD;
using LANGID = WORD;
using COLORREF = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PWORD = WORD*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PULONG = ULONG*;
using PLONG = LONG*;
using LPLONG = LONG*;
using PBOOL = BOOL*;
using LPBOOL = BOOL*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using PWSTR = wchar_t*;
using PCWSTR = const wchar_t*;
using PWCHAR = wchar_t*;
using LPTSTR = wchar_t*;
using LPCTSTR = const wchar_t*;

using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;

// Distinct handle kinds, as STRICT Windows headers declare them.
#define TV_DECLARE_HANDLE(name) \
  struct name##__ {             \
    int unused;                 \
  };                            \
  using name = name##__*
// Each kind is a pointer to its own struct type, so passing an HKEY where an HWND is expected does
// not compile, whereas a plain HANDLE takes either one.
TV_DECLARE_HANDLE(HWND);
TV_DECLARE_HANDLE(HINSTANCE);
TV_DECLARE_HANDLE(HKEY);
TV_DECLARE_HANDLE(HRSRC);
TV_DECLARE_HANDLE(HMENU);
TV_DECLARE_HANDLE(HICON);
TV_DECLARE_HANDLE(HFONT);
TV_DECLARE_HANDLE(HBRUSH);
TV_DECLARE_HANDLE(HDC);
TV_DECLARE_HANDLE(HBITMAP);
TV_DECLARE_HANDLE(HPEN);
TV_DECLARE_HANDLE(HCURSOR);
TV_DECLARE_HANDLE(SC_HANDLE);
TV_DECLARE_HANDLE(HDEVNOTIFY);
#undef TV_DECLARE_HANDLE
using HMODULE = HINSTANCE;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using PHKEY = HKEY*;
using FARPROC = std::intptr_t (*)();

#ifndef TRUE
// BOOL is an int and any non-zero value counts as true, so test a result against FALSE or zero
// rather than comparing it with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
// The count includes the terminator, which leaves 259 characters for the path itself.
#define MAX_PATH 260
#endif

// This is minus one and not null, so a plain null test takes a failed CreateFileW for a success.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))
// The largest DWORD stands for no limit, so a computed timeout that happens to reach it waits
// forever instead of about 49.7 days.
#define INFINITE 0xFFFFFFFFu

// For 0x1234, LOBYTE gives 0x34 and HIBYTE gives 0x12; higher bits of the argument are masked off.
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
// The low part comes first: MAKEWORD(0x34, 0x12) is 0x1234. Both arguments are cut to a byte
// before they are joined, so stray high bits cannot spill over.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// MAKELONG(5, 2) is 0x00020005. The result is a signed LONG, so a high word of 0x8000 or more
// makes it negative.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))

// Integer resource ids and names travel as pointers below 0x10000.
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
// The id is cut to 16 bits so that the pointer passes IS_INTRESOURCE; 65537 would turn into 1. The
// result is a number in disguise and must not be dereferenced.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPCGUID = const GUID*;
using REFGUID = const GUID&;
using REFIID = const GUID&;
// Compares by value, field by field, and stops at the first difference.
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using PSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Two 32-bit halves need only 4-byte alignment, so join them by shifting rather than by casting
// the structure's address to a 64-bit pointer.
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Both views share the same eight bytes, with the sign in HighPart: a QuadPart of 0x100000005
// reads as HighPart 1 and LowPart 5.
union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// Incomplete in this header, so code that sees no fuller definition can pass pointers to it but
// not create one.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
