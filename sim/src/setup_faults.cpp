// Injections into device setup and the configuration manager.
#include <sim/setup_faults.h>

namespace sim {

SetupFaults& SetupFaults::Get() {
  static SetupFaults* f = new SetupFaults;
  return *f;
}
void SetupFaults::Reset() { Get() = SetupFaults{}; }

}  // namespace sim
