// The simulated machine's profile: what the version and WOW64 functions report.
// Kept in <bench>/machine.txt (key=value lines), so every process agrees.
#pragma once
#include <cstdint>
#include <set>
#include <string>

namespace sim {

enum class Arch { kX86, kX64, kArm64 };

struct MachineProfile {
  Arch arch = Arch::kX64;
  // The program counts as a 32-bit process under WOW64 (as it is deployed).
  bool wow64 = true;
  std::uint32_t major = 10, minor = 0, build = 19045;
  // Kernel32 exports hidden from GetProcAddress (to model older systems).
  std::set<std::string> missingExports;
  // GetVersionExW refuses the extended record (OSVERSIONINFOEXW).
  bool refuseExtendedVersion = false;
  // GetVersionExW fails for both record sizes.
  bool refuseVersion = false;
  // The system default language id (hexadecimal in the file).
  std::uint16_t language = 0x0409;
};

// Reads the current bench's profile (the default when none was saved).
MachineProfile LoadMachineProfile();
void SaveMachineProfile(const MachineProfile& profile);
const char* ArchName(Arch arch);
bool ParseArch(const std::string& text, Arch& arch);

}  // namespace sim
