// Which driver build the machine takes, and whether this process is under WOW64.
#include <win/sysinfo.h>

#include "device/proxy_installer.h"

namespace {

struct MachineIndex {
  DWORD dwKey;
  DWORD dwIndex;
};

const MachineIndex kByNativeMachine[] = {
    {IMAGE_FILE_MACHINE_I386, ZVPROXY_ARCH_X86},
    {IMAGE_FILE_MACHINE_AMD64, ZVPROXY_ARCH_X64},
    {IMAGE_FILE_MACHINE_ARM64, ZVPROXY_ARCH_ARM64},
};

const MachineIndex kByProcessorArch[] = {
    {PROCESSOR_ARCHITECTURE_INTEL, ZVPROXY_ARCH_X86},
    {PROCESSOR_ARCHITECTURE_AMD64, ZVPROXY_ARCH_X64},
    {PROCESSOR_ARCHITECTURE_ARM64, ZVPROXY_ARCH_ARM64},
};

// A machine that is not in the table gives ZVPROXY_ARCH_UNSUPPORTED.
template <size_t N>
DWORD Lookup(const MachineIndex (&table)[N], DWORD dwKey) {
  for (const auto& e : table)
    if (e.dwKey == dwKey) return e.dwIndex;
  return ZVPROXY_ARCH_UNSUPPORTED;
}

}  // namespace

// Returns the WOW64 state and writes the index on the side. The index stays unwritten when
// IsWow64Process2 fails or neither function exists, so the caller must preset it.
BOOL ZvProxy_GetArchIndex(DWORD* pdwIndex) {
  HMODULE hKernel = LoadLibraryW(L"kernel32.dll");
  auto pfnWow64Process2 = ZvResolve<PFN_IsWow64Process2>(hKernel, "IsWow64Process2");
  auto pfnWow64Process = ZvResolve<PFN_IsWow64Process>(hKernel, "IsWow64Process");
  BOOL bWow64 = FALSE;
  if (pfnWow64Process2) {
    USHORT wProcess = 0, wNative = 0;
    if (pfnWow64Process2(GetCurrentProcess(), &wProcess, &wNative)) {
      // UNKNOWN as the process machine means no WOW64. A 32-bit x86 process on ARM64 gets I386 and
      // ARM64, so the result is TRUE with the ARM64 index.
      bWow64 = wProcess != IMAGE_FILE_MACHINE_UNKNOWN;
      *pdwIndex = Lookup(kByNativeMachine, wNative);
    }
  } else if (pfnWow64Process) {
    // The native call is needed because GetSystemInfo reports an x86 processor to a WOW64 process.
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    *pdwIndex = Lookup(kByProcessorArch, si.wProcessorArchitecture);
    if (!pfnWow64Process(GetCurrentProcess(), &bWow64)) bWow64 = FALSE;
  }
  if (hKernel) FreeLibrary(hKernel);
  return bWow64;
}

BOOL ZvProxy_IsWow64() {
  HMODULE hKernel = LoadLibraryW(L"kernel32.dll");
  auto pfnWow64Process = ZvResolve<PFN_IsWow64Process>(hKernel, "IsWow64Process");
  BOOL bWow64 = FALSE;
  if (!pfnWow64Process || !pfnWow64Process(GetCurrentProcess(), &bWow64)) bWow64 = FALSE;
  // Released last, since the resolved pointer belongs to this module.
  if (hKernel) FreeLibrary(hKernel);
  return bWow64;
}
