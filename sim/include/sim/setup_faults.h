// Injections into device setup and the configuration manager, for tests of
// the product's failure paths. Process-local; Reset() clears them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct SetupFaults {
  std::uint32_t classDevsError = 0;      // SetupDiGetClassDevsW fails with this error
  std::uint32_t classDevsLastError = 0;  // ... succeeds but leaves this last error (e.g. 1300)
  std::uint32_t enumEndError = 0;        // SetupDiEnumDeviceInfo ends with this instead of 259
  std::uint32_t parentResult = 0;        // CM_Get_Parent answers this CR_ code
  std::map<std::wstring, std::uint32_t> interfaceOpenError;  // by interface class GUID text

  // Hub and host-controller I/O controls: a control code (port 0: at every
  // port; node 0: of every hub and controller) that fails with an error.
  struct HubControlFault {
    std::uint32_t code = 0;
    int port = 0;
    std::uint32_t error = 0;
    std::uint32_t devinst = 0;
  };
  std::vector<HubControlFault> hubControlFaults;
  bool emptyRootHubName = false;  // host controllers name their root hub ""
  bool phantomIds = false;  // a removed node's id stays readable (CM_Get_Device_IDW), as a phantom devnode's
  enum class DriverKeyReply { kIntact, kOtherCase, kUnknown };
  DriverKeyReply driverKeyReply = DriverKeyReply::kIntact;  // a port's driver key as the hub reports it
  enum class StringReply { kIntact, kOddLength, kWrongType, kShortCount };
  StringReply stringReply = StringReply::kIntact;  // string descriptors through a hub port
  std::uint32_t HubControlError(std::uint32_t devinst, std::uint32_t code, int port) const;
  static SetupFaults& Get();
  static void Reset();
};

}  // namespace sim
