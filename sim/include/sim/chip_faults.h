// Fault injection on the chip: make the next requests of a kind fail with a
// Windows error, report a chosen command status, stall past the host's
// time-out or unplug the device; matched by request kind, by count, by the
// command's opcode or by a byte address. Knobs change what the chip answers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct ChipFault {
  enum class Request { kAny, kCommand, kStatus, kDataIn, kDataOut, kGetLen, kVendor };
  enum class Effect {
    kWindowsError,  // the I/O control fails with `error`
    kStall,         // the device stalls (URB error: the host sees 31)
    kTimeout,       // the request takes `stallMs`, past the host's 5000 ms: 121
    kUnplug,        // the device leaves before the request: 1167
  };
  Request request = Request::kAny;
  std::optional<std::uint8_t> opcode;    // the command's (data phases: the pending command's)
  std::optional<std::uint32_t> address;  // a byte the command or data request covers
  std::uint32_t skip = 0;                // matching requests let through first
  std::uint32_t count = 1;               // matching requests failed after those
  Effect effect = Effect::kWindowsError;
  std::uint32_t error = 31;
  std::optional<std::uint8_t> status;  // the command status the host then reads
  std::uint32_t stallMs = 6000;
  std::optional<std::uint32_t> backMs = std::nullopt;  // kUnplug: plugged in again after this much platform time
};

// What a request is, as far as the faults match it.
struct ChipRequestInfo {
  ChipFault::Request request = ChipFault::Request::kAny;
  std::optional<std::uint8_t> opcode;
  bool commandKnown = false;  // opcode and range come from the command block
  std::uint32_t first = 0, end = 0;  // byte range [first, end); empty when end == first
};

class ChipFaults {
 public:
  // Adds a fault for a device of the current bench.
  static void Add(const std::string& device, const ChipFault& fault);
  // Drops the device's faults and knobs (all devices for "").
  static void Clear(const std::string& device = "");
  // Faults of the device not yet used up.
  static std::uint32_t Pending(const std::string& device);
  // The fault a request runs into, its count taken; none when no fault matches.
  static std::optional<ChipFault> Take(const std::string& device, const ChipRequestInfo& info);

  // A fault plan: faults kept in the device's bench folder ("faults.txt", one
  // fault a line in the form of ToText) for the next process that uses the
  // bench. That process takes them at its first request and removes the
  // file; each plan fault that fires appends a line to "faults.log" (the
  // device's request number in that process, counted from 0, and the setup
  // packet), so a run can be matched to the request it failed.
  static void AddToPlan(const std::string& device, const ChipFault& fault);
  static void ClearPlan(const std::string& device);
  // Loads the current bench's plans once per process and bench.
  static void LoadPlans();
  // "request=any skip=17 count=1 effect=timeout ..." and back; FromText
  // refuses unknown keys and values.
  static std::string ToText(const ChipFault& fault);
  static std::optional<ChipFault> FromText(const std::string& line);

  // The command status a failed request left for the chip to report.
  static std::optional<std::uint8_t> TakeStatus(const std::string& device);

  // The data-control size command answers at most this.
  static void SetDataControlLimit(const std::string& device, std::uint16_t limit);
  static std::optional<std::uint16_t> DataControlLimit(const std::string& device);
  // The identity the chip answers instead of the vendor identity.
  static void SetIdentity(const std::string& device, const std::array<std::uint8_t, 8>& identity);
  static std::optional<std::array<std::uint8_t, 8>> Identity(const std::string& device);
};

}  // namespace sim
