#include <sim/bench.h>
#include <sim/machine.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace sim {
namespace {

std::filesystem::path ProfilePath() { return Bench::Current().Folder() / "machine.txt"; }

// Read once per process and bench: every USB request asks for the kernel's
// URB layout, and a machine does not change under a running program. A save
// in this process is seen at once; another process's, by programs started later.
struct Kept {
  std::mutex m;
  std::string bench;
  std::optional<MachineProfile> profile;
};
Kept& K() {
  static Kept* k = new Kept;
  return *k;
}

MachineProfile ReadMachineProfile(const std::filesystem::path& file);

}  // namespace

const char* ArchName(Arch arch) {
  switch (arch) {
    case Arch::kX86:
      return "x86";
    case Arch::kX64:
      return "x64";
    case Arch::kArm64:
      return "arm64";
  }
  return "x64";
}

// Leaves arch untouched when the text matches no name, so a profile line with an unknown arch
// keeps the default.
bool ParseArch(const std::string& text, Arch& arch) {
  for (Arch a : {Arch::kX86, Arch::kX64, Arch::kArm64})
    if (text == ArchName(a)) {
      arch = a;
      return true;
    }
  return false;
}

MachineProfile LoadMachineProfile() {
  const std::string& bench = Bench::Current().Folder().native();
  std::lock_guard lock(K().m);
  if (!K().profile || K().bench != bench) {
    K().profile = ReadMachineProfile(ProfilePath());
    K().bench = bench;
  }
  return *K().profile;
}

namespace {

MachineProfile ReadMachineProfile(const std::filesystem::path& file) {
  MachineProfile p;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "arch")
      ParseArch(value, p.arch);
    else if (key == "wow64")
      p.wow64 = value == "1";
    else if (key == "version")
      std::sscanf(value.c_str(), "%u.%u.%u", &p.major, &p.minor, &p.build);
    else if (key == "missing_exports") {
      std::stringstream ss(value);
      std::string name;
      while (std::getline(ss, name, ','))
        if (!name.empty()) p.missingExports.insert(name);
    } else if (key == "refuse_extended_version")
      p.refuseExtendedVersion = value == "1";
    else if (key == "refuse_version")
      p.refuseVersion = value == "1";
    else if (key == "language")
      p.language = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
  }
  return p;
}

}  // namespace

void SaveMachineProfile(const MachineProfile& p) {
  {
    std::lock_guard lock(K().m);
    K().profile.reset();
  }
  std::ofstream out(ProfilePath(), std::ios::trunc);
  out << "# machine profile of this bench\n";
  out << "arch=" << ArchName(p.arch) << "\n";
  out << "wow64=" << (p.wow64 ? 1 : 0) << "\n";
  out << "version=" << p.major << "." << p.minor << "." << p.build << "\n";
  out << "missing_exports=";
  bool first = true;
  for (const auto& n : p.missingExports) {
    out << (first ? "" : ",") << n;
    first = false;
  }
  out << "\n";
  out << "refuse_extended_version=" << (p.refuseExtendedVersion ? 1 : 0) << "\n";
  out << "refuse_version=" << (p.refuseVersion ? 1 : 0) << "\n";
  char language[8];
  std::snprintf(language, sizeof language, "%04X", p.language);
  out << "language=" << language << "\n";
}

}  // namespace sim
