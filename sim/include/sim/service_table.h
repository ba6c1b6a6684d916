// The bench's service table (what the service control manager keeps), in the
// bench folder and shared by every process on the bench. Each service also has
// its key HKLM\System\CurrentControlSet\Services\<name> in the registry.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct ServiceRecord {
  std::wstring name, displayName, imagePath;
  std::uint32_t type = 0, startType = 0, errorControl = 0;
  std::uint32_t state = 1;  // SERVICE_STOPPED
  bool markedForDelete = false;
  // One entry per open service handle: the process that holds it, as
  // "pid:start time", so that a reused pid is not taken for the holder.
  std::vector<std::string> handleOwners;
};

// Faults a test can set on the bench.
struct ServiceFaults {
  bool denyManager = false;  // OpenSCManagerW fails with ERROR_ACCESS_DENIED
};

// This process as a handle owner of the table.
std::string CurrentProcessOwner();

// Sets the bench's service-manager faults (tests).
void SetServiceFaults(const ServiceFaults& faults);

class ServiceTable {
 public:
  ServiceRecord* Find(std::wstring_view name);
  // Adds the record and its registry key.
  ServiceRecord& Add(ServiceRecord record);
  // Drops handles of processes that have ended; a service marked for deletion
  // goes away, with its registry key, once it is stopped and no handle is open.
  void Settle();

  ServiceFaults faults;
  std::map<std::wstring, ServiceRecord> services;  // by lower-case name

  static void Read(const std::function<void(ServiceTable&)>& fn);
  // The table is saved when fn returns true.
  static void Update(const std::function<bool(ServiceTable&)>& fn);
  static std::wstring ServiceKeyPath(std::wstring_view name);

 private:
  void Load(const std::string& text);
  std::string Save() const;
};

}  // namespace sim
