// Values the system leaves to us: the maker's USB identity and the chip ids.
// The program, the built-in resources and the bench's chip model all read
// them from here; tests use these names, never the literals.
#pragma once
#include <cstdint>

namespace tv {

// The maker's USB vendor id and the product id its devices ship with.
inline constexpr std::uint16_t kMakerVendorId = 0x2C7D;
inline constexpr std::uint16_t kDefaultProductId = 0x5E31;
inline constexpr std::uint16_t kDefaultRevision = 0x0102;

// The 8-byte vendor identity a device of the maker returns.
inline constexpr std::uint8_t kVendorIdentity[8] = {'Z', 'E', 'L', 'V', 'Q', 'C', 'D', 'C'};

}  // namespace tv
