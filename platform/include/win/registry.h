// The registry, backed by the bench's hive (shared by every process on the bench).
// The functions return the error code (LSTATUS) and leave the last error alone.
#pragma once
#include <win/errors.h>
#include <win/types.h>

using LSTATUS = LONG;
using REGSAM = DWORD;

// The cast to LONG comes first so that widening to pointer size copies the sign bit: with 64-bit
// pointers 0x80000002 becomes 0xFFFFFFFF80000002. Without that step the upper half would be zero
// and the handle would compare unequal to the Windows value.
#define TV_PREDEFINED_HKEY(v) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(v)))))
#define HKEY_CLASSES_ROOT TV_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER TV_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE TV_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS TV_PREDEFINED_HKEY(0x80000003)

#ifndef DELETE
// win/file.h defines DELETE without a guard, so this text must stay identical to the one there; a
// differing redefinition would clash when this header is included first.
#define DELETE 0x00010000u
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
// The read-control right 0x20000 plus query (0x1), enumerate (0x8) and notify (0x10) gives
// 0x20019; KEY_WRITE likewise adds 0x2 and 0x4 to 0x20000.
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
// By the Windows contract cbData counts bytes, not characters, and for string types includes the
// terminating null: n characters take (n + 1) * sizeof(WCHAR).
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// The key must have no subkeys (else ERROR_ACCESS_DENIED).
LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS RegCloseKey(HKEY hKey);
