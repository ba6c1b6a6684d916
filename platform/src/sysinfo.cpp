/*
 * Answers Windows queries about version, processor, WOW64, language and kernel32 exports from a
 * simulated machine profile, which is asked for again on each call that needs it. What callers can
 * change is kept beside it: file redirection, UI language and locale per thread, and one kernel32
 * reference count for the process. LoadLibraryW hands out a fixed token, which GetProcAddress
 * accepts to return pointers to functions defined here, unless the profile lists the name as
 * missing.
 */
#include <sim/machine.h>
#include <win/errors.h>
#include <win/sysinfo.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

// Per thread, so switching redirection off on one thread leaves the others redirected.
thread_local bool t_redirectionDisabled = false;
thread_local LANGID t_uiLanguage = 0;  // 0: none set, the profile's
thread_local LCID t_locale = 0;
std::atomic<int> g_kernel32Refs{0};

// Only compared, never read through: no module image lies behind it.
HMODULE Kernel32Token() { return reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x7FF80000)); }

// Gives the SYSTEM_INFO constants; Machine gives the separate image-file set that IsWow64Process2
// reports. Neither switch has a default, so a value outside the enum falls through to UNKNOWN.
WORD ProcessorArch(sim::Arch a) {
  switch (a) {
    case sim::Arch::kX86:
      return PROCESSOR_ARCHITECTURE_INTEL;
    case sim::Arch::kX64:
      return PROCESSOR_ARCHITECTURE_AMD64;
    case sim::Arch::kArm64:
      return PROCESSOR_ARCHITECTURE_ARM64;
  }
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

USHORT Machine(sim::Arch a) {
  switch (a) {
    case sim::Arch::kX86:
      return IMAGE_FILE_MACHINE_I386;
    case sim::Arch::kX64:
      return IMAGE_FILE_MACHINE_AMD64;
    case sim::Arch::kArm64:
      return IMAGE_FILE_MACHINE_ARM64;
  }
  return IMAGE_FILE_MACHINE_UNKNOWN;
}

// void(*)() is the generic function pointer gcc accepts as a cast go-between.
template <class F>
FARPROC AsFarProc(F* f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

// Recognises the pseudo handle alone; another handle to this same process does not match.
bool IsCurrentProcess(HANDLE h) { return h == GetCurrentProcess(); }

}  // namespace

namespace platform {
bool Wow64RedirectionActive() { return !t_redirectionDisabled && sim::LoadMachineProfile().wow64; }
int LoadedModuleCount() { return g_kernel32Refs.load(); }
}  // namespace platform

LANGID GetSystemDefaultLangID() { return sim::LoadMachineProfile().language; }

// Returns the language now in effect, so passing 0 clears the thread's choice and gives back the
// system default.
LANGID SetThreadUILanguage(LANGID langId) {
  t_uiLanguage = langId;
  return GetThreadUILanguage();
}

LANGID GetThreadUILanguage() { return t_uiLanguage ? t_uiLanguage : GetSystemDefaultLangID(); }

BOOL SetThreadLocale(LCID locale) {
  t_locale = locale;
  return TRUE;
}

// A language id serves as a locale id with the default sort order, whose bits are zero.
LCID GetThreadLocale() { return t_locale ? t_locale : GetSystemDefaultLangID(); }

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto p = sim::LoadMachineProfile();
  const DWORD size = info->dwOSVersionInfoSize;
  const bool ex = size == sizeof(OSVERSIONINFOEXW);
  // The caller's size field selects the layout, and it must match one of the two exactly. Refusals
  // by the profile give the same error as a wrong size, and the structure is left untouched.
  if ((!ex && size != sizeof(OSVERSIONINFOW)) || p.refuseVersion || (ex && p.refuseExtendedVersion)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Clears everything after the size field, so members not filled in below read as zero.
  std::memset(reinterpret_cast<BYTE*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = p.major;
  info->dwMinorVersion = p.minor;
  info->dwBuildNumber = p.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (ex) reinterpret_cast<LPOSVERSIONINFOEXW>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = ProcessorArch(sim::LoadMachineProfile().arch);
  info->dwPageSize = 4096;
  info->dwNumberOfProcessors = 8;
  info->dwAllocationGranularity = 65536;
}

// Starts from the native answer and replaces only the architecture.
void GetSystemInfo(LPSYSTEM_INFO info) {
  GetNativeSystemInfo(info);
  // A WOW64 process sees the emulated x86 machine.
  if (info && sim::LoadMachineProfile().wow64) info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
  if (!IsCurrentProcess(process) || !wow64) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A 32-bit process on an x86 machine runs natively, so the profile's flag counts only on other
  // architectures.
  const auto p = sim::LoadMachineProfile();
  *wow64 = p.wow64 && p.arch != sim::Arch::kX86 ? TRUE : FALSE;
  return TRUE;
}

BOOL IsWow64Process2(HANDLE process, USHORT* processMachine, USHORT* nativeMachine) {
  if (!IsCurrentProcess(process) || !processMachine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto p = sim::LoadMachineProfile();
  // Under WOW64 on x64 the pair is I386 and AMD64. Without WOW64 the first value is UNKNOWN, which
  // here means native and not a failure.
  const bool wow = p.wow64 && p.arch != sim::Arch::kX86;
  *processMachine = wow ? static_cast<USHORT>(IMAGE_FILE_MACHINE_I386) : static_cast<USHORT>(IMAGE_FILE_MACHINE_UNKNOWN);
  if (nativeMachine) *nativeMachine = Machine(p.arch);
  return TRUE;
}

BOOL Wow64DisableWow64FsRedirection(PVOID* oldValue) {
  if (!sim::LoadMachineProfile().wow64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  // The earlier state travels through the caller as 0 or 1 in a pointer, so calls can nest. Two
  // disables give 0 and then 1; reverting with 1 keeps redirection off, and reverting with 0 turns
  // it on again.
  if (oldValue) *oldValue = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(t_redirectionDisabled ? 1 : 0));
  t_redirectionDisabled = true;
  return TRUE;
}

BOOL Wow64RevertWow64FsRedirection(PVOID oldValue) {
  if (!sim::LoadMachineProfile().wow64) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  t_redirectionDisabled = reinterpret_cast<ULONG_PTR>(oldValue) != 0;
  return TRUE;
}

HMODULE LoadLibraryW(LPCWSTR fileName) {
  std::wstring name = fileName ? fileName : L"";
  for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
  // Case does not matter but the whole name must match, so a full path fails. A null name has
  // become an empty string and fails as well.
  if (name != L"kernel32.dll" && name != L"kernel32") {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ++g_kernel32Refs;
  return Kernel32Token();
}

BOOL FreeLibrary(HMODULE module) {
  // Refuses once every load has been matched by a free, which keeps the count from going below
  // zero.
  if (module != Kernel32Token() || g_kernel32Refs.load() <= 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  --g_kernel32Refs;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // An ordinal is a small number in place of a string pointer, so it is turned away before the
  // name is read.
  if (module != Kernel32Token() || !procName || IS_INTRESOURCE(procName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // Comes before the table, so a profile can hide a function that exists here, as on a system
  // without it.
  if (sim::LoadMachineProfile().missingExports.count(procName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  struct Export {
    const char* name;
    FARPROC fn;
  };
  static const Export kExports[] = {
      {"IsWow64Process", AsFarProc(&IsWow64Process)},
      {"IsWow64Process2", AsFarProc(&IsWow64Process2)},
      {"Wow64DisableWow64FsRedirection", AsFarProc(&Wow64DisableWow64FsRedirection)},
      {"Wow64RevertWow64FsRedirection", AsFarProc(&Wow64RevertWow64FsRedirection)},
      {"GetNativeSystemInfo", AsFarProc(&GetNativeSystemInfo)},
  };
  for (const auto& e : kExports)
    if (std::strcmp(e.name, procName) == 0) return e.fn;
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}
