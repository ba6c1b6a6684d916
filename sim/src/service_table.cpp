/*
 * Keeps the simulated service table in a tab-separated text file under the bench's folder, with
 * lookups that ignore case. Read and Update parse it into a temporary table for the caller's
 * function, and Update saves it when that function returns true. Adding a service also writes its
 * registry key, and Settle removes both once a service marked for deletion is stopped being held
 * and has state 1. Those registry changes go through transactions of their own, so they do not
 * depend on whether the surrounding table update is saved. Handle holders are recorded as process
 * id plus start time, which lets Settle drop processes that have ended.
 */
#include <sim/bench.h>
#include <sim/kernel_services.h>
#include <sim/registry_hive.h>
#include <sim/service_table.h>
#include <sim/state_file.h>
#include <win/text.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <sstream>

namespace sim {
namespace {

std::filesystem::path TablePath() { return Bench::Current().Folder() / "services" / "table.txt"; }

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks.
std::string StartTime(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The last ')' is used because the process name may hold parentheses as well.
  const size_t close = stat.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // The first field after the name is number 3, so the loop reads twenty fields and leaves number
  // 22 in field.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return field;
}

// The start time tells a process from a later one that was given the same id.
std::string Owner(int pid) { return std::to_string(pid) + ":" + StartTime(pid); }

bool OwnerAlive(const std::string& owner) {
  // atoi stops at the colon, so "123:4567" gives 123. The full text is then rebuilt from the
  // running process and compared; a process that is gone yields an empty start time and does not
  // match.
  const int pid = std::atoi(owner.c_str());
  return pid > 0 && Owner(pid) == owner;
}

// Fields are tab-separated; names and paths hold no tabs or line breaks.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

void SetDword(RegistryHive& hive, const std::wstring& key, const wchar_t* name, std::uint32_t v) {
  RegistryValue value{4 /* REG_DWORD */, std::vector<std::uint8_t>(sizeof v)};
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&v), sizeof v, value.data.begin());
  hive.SetValue(key, name, std::move(value));
}

void SetText(RegistryHive& hive, const std::wstring& key, const wchar_t* name, std::uint32_t type,
             const std::wstring& text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.c_str());
  // The stored data includes the terminating zero, so a text of 3 characters takes 4 *
  // sizeof(wchar_t) bytes.
  hive.SetValue(key, name, RegistryValue{type, std::vector<std::uint8_t>(p, p + (text.size() + 1) * sizeof(wchar_t))});
}

}  // namespace

std::string CurrentProcessOwner() { return Owner(::getpid()); }

void SetServiceFaults(const ServiceFaults& faults) {
  ServiceTable::Update([&](ServiceTable& table) {
    table.faults = faults;
    return true;
  });
}

std::wstring ServiceTable::ServiceKeyPath(std::wstring_view name) {
  return L"HKLM\\System\\CurrentControlSet\\Services\\" + std::wstring(name);
}

ServiceRecord* ServiceTable::Find(std::wstring_view name) {
  auto it = services.find(RegistryHive::Fold(name));
  return it == services.end() ? nullptr : &it->second;
}

// A service of the same name is replaced, and its registry values are overwritten while any others
// under the key stay. The result refers to the entry in the table, not to the argument.
ServiceRecord& ServiceTable::Add(ServiceRecord record) {
  RegistryHive::Update([&](RegistryHive& hive) {
    const std::wstring key = ServiceKeyPath(record.name);
    hive.Create(key);
    SetDword(hive, key, L"Type", record.type);
    SetDword(hive, key, L"Start", record.startType);
    SetDword(hive, key, L"ErrorControl", record.errorControl);
    SetText(hive, key, L"ImagePath", 2 /* REG_EXPAND_SZ */, record.imagePath);
    SetText(hive, key, L"DisplayName", 1 /* REG_SZ */, record.displayName);
    return true;
  });
  // Computed before the record is moved from, since the name goes with it.
  const std::wstring folded = RegistryHive::Fold(record.name);
  return services[folded] = std::move(record);
}

// Drops the handle owners that have ended, then deletes each service that is marked for deletion,
// has state 1 and has no owner left. A service missing one of these conditions stays for a later
// call.
void ServiceTable::Settle() {
  for (auto it = services.begin(); it != services.end();) {
    auto& owners = it->second.handleOwners;
    owners.erase(std::remove_if(owners.begin(), owners.end(), [](const std::string& o) { return !OwnerAlive(o); }),
                 owners.end());
    const bool gone = it->second.markedForDelete && it->second.state == 1 && owners.empty();
    if (!gone) {
      ++it;
      continue;
    }
    const std::wstring key = ServiceKeyPath(it->second.name);
    RegistryHive::Update([&](RegistryHive& hive) {
      hive.EraseTree(key);
      return true;
    });
    it = services.erase(it);
  }
}

// Lines: "fault deny_manager 1" and
// "service <name> <display> <image> <type> <start> <error> <state> <marked> <owner,owner,...>".
void ServiceTable::Load(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto f = Split(line);
    // A fault line has three fields, so the next test passes over it.
    if (f.size() == 3 && f[0] == "fault" && f[1] == "deny_manager") faults.denyManager = f[2] == "1";
    if (f.size() < 9 || f[0] != "service") continue;
    ServiceRecord r;
    r.name = win::AnsiToWide(f[1]);
    r.displayName = win::AnsiToWide(f[2]);
    r.imagePath = win::AnsiToWide(f[3]);
    r.type = static_cast<std::uint32_t>(std::stoul(f[4]));
    r.startType = static_cast<std::uint32_t>(std::stoul(f[5]));
    r.errorControl = static_cast<std::uint32_t>(std::stoul(f[6]));
    r.state = static_cast<std::uint32_t>(std::stoul(f[7]));
    r.markedForDelete = f[8] == "1";
    // Split yields no field after a final tab, so a service without owners has nine fields and
    // keeps an empty list.
    if (f.size() > 9) {
      std::istringstream pids(f[9]);
      std::string pid;
      while (std::getline(pids, pid, ','))
        if (!pid.empty()) r.handleOwners.push_back(pid);
    }
    services[RegistryHive::Fold(r.name)] = std::move(r);
  }
}

std::string ServiceTable::Save() const {
  std::string out = "fault\tdeny_manager\t" + std::string(faults.denyManager ? "1" : "0") + "\n";
  for (const auto& [folded, r] : services) {
    std::string pids;
    // The comma goes before each owner but the first, matching how Load splits the list.
    for (const auto& owner : r.handleOwners) pids += (pids.empty() ? "" : ",") + owner;
    out += "service\t" + win::WideToAnsi(r.name) + "\t" + win::WideToAnsi(r.displayName) + "\t" +
           win::WideToAnsi(r.imagePath) + "\t" + std::to_string(r.type) + "\t" + std::to_string(r.startType) + "\t" +
           std::to_string(r.errorControl) + "\t" + std::to_string(r.state) + "\t" + (r.markedForDelete ? "1" : "0") +
           "\t" + pids + "\n";
  }
  return out;
}

// The function may change the table it is given, for instance by calling Settle, but the table's
// changes are not saved.
void ServiceTable::Read(const std::function<void(ServiceTable&)>& fn) {
  TransactStateFile(TablePath(), false, [&](std::string& text) {
    ServiceTable table;
    table.Load(text);
    fn(table);
    return false;
  });
}

void ServiceTable::Update(const std::function<bool(ServiceTable&)>& fn) {
  TransactStateFile(TablePath(), true, [&](std::string& text) {
    ServiceTable table;
    table.Load(text);
    if (!fn(table)) return false;
    text = table.Save();
    return true;
  });
}

}  // namespace sim
