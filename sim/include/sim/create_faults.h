// Injected failures of kernel-object creation (unnamed events, threads), for
// tests of the product's paths where CreateEvent or CreateThread fails.
// Process-local; Clear() drops them.
#pragma once
#include <cstdint>

namespace sim {

struct CreateFaults {
  enum class Kind { kEvent, kThread };
  // The create of that kind after `skip` more fails with `error`.
  static void Fail(Kind kind, std::uint32_t error, int skip = 0);
  // 0, or the error this create fails with.
  static std::uint32_t Take(Kind kind);
  static void Clear();
};

}  // namespace sim
