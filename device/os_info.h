// The OS version and the process's WOW64 state, with the Kernel32 functions
// for file-system redirection at hand.
#pragma once
#include <win/sysinfo.h>
#include <win/types.h>

class COSInfo {
 public:
  COSInfo();
  ~COSInfo();

  // Loads Kernel32 (every call; the newest handle is kept), resolves the
  // three functions and reads version and WOW64 state. When neither version
  // record is accepted, version and flag stay as they were.
  void Query();
  // The FreeLibrary result when a module is held, else 0.
  BOOL FreeKernel32();

  HMODULE m_hKernel32;
  PFN_Wow64DisableWow64FsRedirection m_pfnWow64DisableWow64FsRedirection;
  PFN_Wow64RevertWow64FsRedirection m_pfnWow64RevertWow64FsRedirection;
  PFN_IsWow64Process m_pfnIsWow64Process;
  DWORD m_dwMajorVersion;
  DWORD m_dwMinorVersion;
  BOOL m_bIsWow64;
};

extern COSInfo* g_pOSInfo;
