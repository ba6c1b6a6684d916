/*
 * Gives the installer tests their raw material and their view of the results. Driver images come
 * from the library's own filled record, and a version is changed by patching text inside a copy of
 * the bytes. File helpers translate a Windows path to a host path first and then use ordinary C++
 * streams. The service helpers ask the service manager and the registry separately, so a test can
 * check each on its own.
 */
#include "installer_support.h"

#include <platform/paths.h>
#include <sim/kernel_services.h>
#include <tv/driver_resources.h>
#include <win/registry.h>
#include <win/services.h>
#include <win/sysinfo.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace tvtest {
namespace {

std::string NativeHostPath(const wchar_t* windowsPath) {
  // The translation must happen while redirection is off, or a system32 path could resolve to its
  // SysWOW64 twin. The old state is put back only if the disable succeeded, since otherwise there
  // is nothing to revert.
  PVOID old = nullptr;
  const bool disabled = Wow64DisableWow64FsRedirection(&old);
  std::string host = platform::ToHostPath(windowsPath);
  if (disabled) Wow64RevertWow64FsRedirection(old);
  return host;
}

// Overwrites the first match in place, so the vector keeps its size; without a match the bytes
// stay as they are.
void Replace(std::vector<BYTE>& bytes, std::string_view from, std::string_view to) {
  auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  if (it != bytes.end()) std::copy(to.begin(), to.end(), it);
}

}  // namespace

void UseProfile(sim::Arch arch, bool wow64, std::set<std::string> missingExports) {
  sim::MachineProfile p;
  p.arch = arch;
  p.wow64 = wow64;
  p.missingExports = std::move(missingExports);
  sim::SaveMachineProfile(p);
}

// The index must be valid for both arrays of the record; a null image pointer gives an empty
// vector.
std::vector<BYTE> EmbeddedImage(DWORD archIndex) {
  ZvProxyInstaller rec = NewRecord();
  const BYTE* p = rec.pImages[archIndex];
  return p ? std::vector<BYTE>(p, p + rec.dwImageSizes[archIndex]) : std::vector<BYTE>();
}

std::vector<BYTE> ImageWithVersion(DWORD archIndex, const char* version) {
  auto bytes = EmbeddedImage(archIndex);
  const std::string ours = std::to_string(tv::kEmbeddedDriverVersion[0]) + "." +
                           std::to_string(tv::kEmbeddedDriverVersion[1]) + "." +
                           std::to_string(tv::kEmbeddedDriverVersion[2]) + "." +
                           std::to_string(tv::kEmbeddedDriverVersion[3]);
  // The key is part of the search text, so each call hits its own field. Replace changes one match
  // only, hence two calls.
  Replace(bytes, "FileVersion=" + ours, std::string("FileVersion=") + version);
  Replace(bytes, "ProductVersion=" + ours, std::string("ProductVersion=") + version);
  return bytes;
}

bool NativeFileExists(const wchar_t* windowsPath) { return std::filesystem::exists(NativeHostPath(windowsPath)); }

std::vector<BYTE> ReadNativeFile(const wchar_t* windowsPath) {
  std::ifstream in(NativeHostPath(windowsPath), std::ios::binary);
  // A file that can't be opened reads as empty, the same as a file of zero bytes.
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteNativeFile(const wchar_t* windowsPath, const std::vector<BYTE>& bytes) {
  const std::string host = NativeHostPath(windowsPath);
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete on return.
  std::ofstream(host, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

DWORD DriverServiceState() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE svc = scm ? OpenServiceW(scm, L"ZelUpx", SERVICE_QUERY_STATUS) : nullptr;
  SERVICE_STATUS st{};
  // No real service state is 0 (SERVICE_STOPPED is 1), so 0 can stand for a failure at any of the
  // three steps.
  const DWORD state = svc && QueryServiceStatus(svc, &st) ? st.dwCurrentState : 0;
  if (svc) CloseServiceHandle(svc);
  if (scm) CloseServiceHandle(scm);
  return state;
}

bool DriverServiceKeyExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\ZelUpx", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

long long DriverRefCount() {
  DWORD v = 0;
  // Widened to a signed 64-bit value so that -1 can't clash with a count: even 0xFFFFFFFF comes
  // back as 4294967295.
  return ZvProxy_ReadRefCount(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\ZelUpx", L"RefCount", &v)
             ? static_cast<long long>(v)
             : -1;
}

ZvProxyInstaller NewRecord() {
  ZvProxyInstaller rec{};
  ZvProxy_FillRecord(&rec);
  return rec;
}

}  // namespace tvtest
