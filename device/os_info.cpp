/*
 * Collects the Windows version, the WOW64 state and three Kernel32 function pointers in one
 * object. The constructor only zeroes the fields, so Query must run before they mean anything.
 * FreeKernel32 gives back the module handle Query stored, but leaves the pointers and results in
 * place.
 */
#include "device/os_info.h"

#include <cstring>

COSInfo* g_pOSInfo = nullptr;

namespace {

template <class F>
F Resolve(HMODULE module, const char* name) {
  // A missing module or function gives null, so test a pointer before calling it.
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

}  // namespace

COSInfo::COSInfo()
    : m_hKernel32(nullptr),
      m_pfnWow64DisableWow64FsRedirection(nullptr),
      m_pfnWow64RevertWow64FsRedirection(nullptr),
      m_pfnIsWow64Process(nullptr),
      m_dwMajorVersion(0),
      m_dwMinorVersion(0),
      m_bIsWow64(FALSE) {}

// Does not release the module; only FreeKernel32 does.
COSInfo::~COSInfo() {}

void COSInfo::Query() {
  m_hKernel32 = LoadLibraryW(L"Kernel32.dll");
  m_pfnWow64DisableWow64FsRedirection =
      Resolve<PFN_Wow64DisableWow64FsRedirection>(m_hKernel32, "Wow64DisableWow64FsRedirection");
  m_pfnWow64RevertWow64FsRedirection =
      Resolve<PFN_Wow64RevertWow64FsRedirection>(m_hKernel32, "Wow64RevertWow64FsRedirection");
  m_pfnIsWow64Process = Resolve<PFN_IsWow64Process>(m_hKernel32, "IsWow64Process");

  OSVERSIONINFOEXW ex;
  std::memset(&ex, 0, sizeof ex);
  // The size tells GetVersionExW which record it got; if the extended one is refused, the shorter
  // one is tried. Newer Windows versions report a lower version to programs whose manifest does
  // not declare support for them.
  ex.dwOSVersionInfoSize = sizeof ex;
  DWORD major = 0, minor = 0;
  if (GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex))) {
    major = ex.dwMajorVersion;
    minor = ex.dwMinorVersion;
  } else {
    OSVERSIONINFOW basic;
    std::memset(&basic, 0, sizeof basic);
    basic.dwOSVersionInfoSize = sizeof basic;
    if (!GetVersionExW(&basic)) return;
    major = basic.dwMajorVersion;
    minor = basic.dwMinorVersion;
  }
  m_dwMajorVersion = major;
  m_dwMinorVersion = minor;
  m_bIsWow64 = FALSE;
  BOOL wow64 = FALSE;
  if (m_pfnIsWow64Process && m_pfnIsWow64Process(GetCurrentProcess(), &wow64)) m_bIsWow64 = wow64 ? TRUE : FALSE;
}

BOOL COSInfo::FreeKernel32() {
  if (!m_hKernel32) return FALSE;
  const BOOL freed = FreeLibrary(m_hKernel32);
  m_hKernel32 = nullptr;
  return freed;
}
