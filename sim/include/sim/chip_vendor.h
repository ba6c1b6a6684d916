// Knobs of the chip's vendor-request side (the requests themselves are
// decoded by ChipModel::VendorRequest into the chip's operations).
#pragma once
#include <cstdint>
#include <string>

namespace sim {

class ChipVendorKnobs {
 public:
  // A 64 KB block erase (40 35) reads as busy (C0 36 answers 0) for this many
  // polls; kNever keeps it busy.
  static constexpr std::uint32_t kNever = 0xFFFFFFFFu;
  static void SetEraseBusyPolls(const std::string& device, std::uint32_t polls);
  static std::uint32_t EraseBusyPolls(const std::string& device);
  static void Clear(const std::string& device = "");
};

}  // namespace sim
