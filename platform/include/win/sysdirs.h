// The system folders, on the bench's system drive C:.
// Each returns the length copied without the NUL, or, when the buffer is too
// small, the size needed including the NUL; 0 on failure.
#pragma once
#include <win/types.h>

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);  // "C:\Windows\system32", also under WOW64
UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);  // "C:\Windows"
DWORD GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);  // ends in '\'
