// Turning a flash image into the OTP layout, for the flash update that
// simulates an OTP device: a code version block (the small-cache code), a
// configuration version block, and their entries in the version table.
#pragma once
#include <win/types.h>

#include <span>

#include "config/ConfigLocate.h"

namespace simotp {
inline constexpr size_t kImageSize = 0x4000;
inline constexpr size_t kHeaderSize = 15;  // global header, HW AP and EEPROM-information records
inline constexpr size_t kTableStart = 0x3F60;
inline constexpr size_t kTableEnd = 0x4000;
inline constexpr size_t kEntry14 = 0x3FB6;
inline constexpr size_t kEntry15 = 0x3FBB;
inline constexpr BYTE kCodeFlag = 0x55;
inline constexpr BYTE kConfigFlag = 0xAA;
}  // namespace simotp

// True when buffer (the block at its start) was rewritten in the OTP layout;
// the VD block lengths go into the record. False, buffer untouched, for a
// buffer under 16 KB, a block without the tag or not laid out as the OTP
// needs (15-byte header, the small-cache record right after it), or blocks
// that overrun the version table.
bool BuildSimulateOTPImage(const BlockContext& ctx, std::span<BYTE> buffer);
