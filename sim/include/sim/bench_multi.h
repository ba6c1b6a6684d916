// Benches with several devices: a maker device at a place, and registers a
// board straps on its chip (the board-variant byte at 0xFEC7) set on the
// device's live chip.
#pragma once
#include <cstdint>
#include <string>

#include <sim/usb_topology.h>

namespace sim {

// A device of the maker's identity (tv::kMakerVendorId) at parent:port.
DeviceSpec MakerDeviceAt(const std::string& name, const std::string& parent, int port, std::uint16_t pid,
                         std::uint16_t rev);
// Sets a register of a present device's chip; it holds until the device
// arrives again (a reset or re-enumeration brings a fresh chip). False when
// the device is not present or has no chip model.
bool SetLiveRegister(const std::string& device, std::uint16_t address, std::uint8_t value);

}  // namespace sim
