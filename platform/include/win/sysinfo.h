// Version, architecture and WOW64 queries; the Kernel32 module.
#pragma once
#include <win/types.h>

// GetVersionExW tells this layout from OSVERSIONINFOEXW by dwOSVersionInfoSize, so the caller must
// set that field before the call.
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

// The first six fields repeat OSVERSIONINFOW in order and type, so a pointer to this structure can
// be cast to LPOSVERSIONINFOW; a change to one prefix must be made in both.
struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

// Zero is a real architecture in this numbering, so a zeroed SYSTEM_INFO reads as Intel; unknown
// therefore takes the highest WORD value.
#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_ARCHITECTURE_ARM 5
#define PROCESSOR_ARCHITECTURE_IA64 6
#define PROCESSOR_ARCHITECTURE_AMD64 9
#define PROCESSOR_ARCHITECTURE_ARM64 12
#define PROCESSOR_ARCHITECTURE_UNKNOWN 0xFFFF

// Here zero does mean unknown, unlike the processor architectures above. IsWow64Process2 reports
// it as the process machine when the process does not run under WOW64.
#define IMAGE_FILE_MACHINE_UNKNOWN 0
#define IMAGE_FILE_MACHINE_I386 0x014c
#define IMAGE_FILE_MACHINE_ARMNT 0x01c4
#define IMAGE_FILE_MACHINE_AMD64 0x8664
#define IMAGE_FILE_MACHINE_ARM64 0xAA64

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

BOOL GetVersionExW(LPOSVERSIONINFOW info);
// The machine profile's (0x0409 unless it says otherwise).
LANGID GetSystemDefaultLangID();
// The calling thread's UI language: the machine profile's until the thread
// sets one. Setting 0 goes back to that default; the result is the language
// now in effect.
LANGID SetThreadUILanguage(LANGID langId);
LANGID GetThreadUILanguage();
// The calling thread's locale, the same way (a locale id for a language is
// the language id itself).
BOOL SetThreadLocale(LCID locale);
LCID GetThreadLocale();
void GetNativeSystemInfo(LPSYSTEM_INFO info);
void GetSystemInfo(LPSYSTEM_INFO info);
HANDLE GetCurrentProcess();
BOOL IsWow64Process(HANDLE process, PBOOL wow64);
BOOL IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine);
BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue);
BOOL Wow64RevertWow64FsRedirection(PVOID oldValue);

// Only "Kernel32.dll" (any case) is a loadable module here.
HMODULE LoadLibraryW(LPCWSTR fileName);
// The result has a generic signature and must be cast to the matching PFN_ type before it is
// called.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

using PFN_IsWow64Process = BOOL (*)(HANDLE, PBOOL);
using PFN_IsWow64Process2 = BOOL (*)(HANDLE, USHORT*, USHORT*);
using PFN_Wow64DisableWow64FsRedirection = BOOL (*)(PVOID*);
using PFN_Wow64RevertWow64FsRedirection = BOOL (*)(PVOID);

namespace platform {
// Whether this thread's accesses to C:\Windows\System32 go to SysWOW64.
bool Wow64RedirectionActive();
// Loaded-module references still held (tests check pairing).
int LoadedModuleCount();
}  // namespace platform
