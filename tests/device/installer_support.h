// Helpers of the installer scenarios: machine profiles, driver images, and
// looks at the bench's service, files and count.
#pragma once
#include <sim/machine.h>
#include <win/types.h>

#include <set>
#include <string>
#include <vector>

#include "device/proxy_installer.h"

namespace tvtest {

void UseProfile(sim::Arch arch, bool wow64, std::set<std::string> missingExports = {});
// The embedded build for an architecture index.
std::vector<BYTE> EmbeddedImage(DWORD archIndex);
// The same build declaring another version ("9.0.0.0": same length as ours).
std::vector<BYTE> ImageWithVersion(DWORD archIndex, const char* version);
// Files in the native view (never WOW64-redirected).
bool NativeFileExists(const wchar_t* windowsPath);
std::vector<BYTE> ReadNativeFile(const wchar_t* windowsPath);
void WriteNativeFile(const wchar_t* windowsPath, const std::vector<BYTE>& bytes);

inline constexpr wchar_t kInstalledDriver[] = L"C:\\Windows\\system32\\drivers\\ZelUpx.sys";
inline constexpr wchar_t kRedirectedDriver[] = L"C:\\Windows\\SysWOW64\\drivers\\ZelUpx.sys";
inline constexpr wchar_t kTempN[] = L"C:\\Users\\op\\AppData\\Local\\Temp\\ZelUpx_n.sys";
inline constexpr wchar_t kTempS[] = L"C:\\Users\\op\\AppData\\Local\\Temp\\ZelUpx_s.sys";

// SERVICE_* state of ZelUpx, 0 when it does not exist.
DWORD DriverServiceState();
bool DriverServiceKeyExists();
// The "RefCount" value; -1 when absent.
long long DriverRefCount();
// A record as ZvProxy_Open fills it, for one more "process".
ZvProxyInstaller NewRecord();

}  // namespace tvtest
