// Injections into device setup and the configuration manager.
#include <sim/setup_faults.h>

namespace sim {

SetupFaults& SetupFaults::Get() {
  static SetupFaults* f = new SetupFaults;
  return *f;
}
void SetupFaults::Reset() { Get() = SetupFaults{}; }

}  // namespace sim

namespace sim {

std::uint32_t SetupFaults::HubControlError(std::uint32_t devinst, std::uint32_t code, int port) const {
  for (const auto& f : hubControlFaults)
    if (f.code == code && (f.port == 0 || f.port == port) && (f.devinst == 0 || f.devinst == devinst)) return f.error;
  return 0;
}

}  // namespace sim
