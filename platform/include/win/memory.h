// File mappings backed by the paging file: named shared memory, shared by
// every process on the same bench (in the same namespace as named mutexes and
// events), and views of it.
#pragma once
#include <win/errors.h>
#include <win/types.h>

#define PAGE_READWRITE 0x04u

#define FILE_MAP_WRITE 0x0002u
#define FILE_MAP_READ 0x0004u
#define FILE_MAP_ALL_ACCESS 0x000F001Fu

// Only hFile INVALID_HANDLE_VALUE (the paging file) with PAGE_READWRITE is
// offered; the memory starts zeroed. Closed with CloseHandle.
HANDLE CreateFileMappingW(HANDLE hFile, LPSECURITY_ATTRIBUTES lpAttributes, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName);
HANDLE OpenFileMappingW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// A view from offset 0 (dwNumberOfBytesToMap 0: the whole mapping). It keeps
// the memory after the mapping's handles are closed, until UnmapViewOfFile.
LPVOID MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh, DWORD dwFileOffsetLow,
                     SIZE_T dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(LPCVOID lpBaseAddress);
