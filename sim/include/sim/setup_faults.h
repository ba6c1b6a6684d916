// Injections into device setup and the configuration manager, for tests of
// the product's failure paths. Process-local; Reset() clears them.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace sim {

struct SetupFaults {
  std::uint32_t classDevsError = 0;      // SetupDiGetClassDevsW fails with this error
  std::uint32_t classDevsLastError = 0;  // ... succeeds but leaves this last error (e.g. 1300)
  std::uint32_t enumEndError = 0;        // SetupDiEnumDeviceInfo ends with this instead of 259
  std::uint32_t parentResult = 0;        // CM_Get_Parent answers this CR_ code
  std::map<std::wstring, std::uint32_t> interfaceOpenError;  // by interface class GUID text
  static SetupFaults& Get();
  static void Reset();
};

}  // namespace sim
