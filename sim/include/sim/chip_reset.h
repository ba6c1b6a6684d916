// Resets as the chip does them: it acknowledges the request, leaves the bus
// after a short while and arrives again after a delay at the same hub, port
// and location path with a new device instance and PDO name, now running its
// ROM code or the code in its memory. Knobs make it slow, absent, elsewhere,
// still known under its old PDO name, or not ready for a while.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

struct ResetKnobs {
  std::uint64_t leaveMs = 10;    // from the acknowledged request to leaving the bus
  std::uint64_t backMs = 1000;   // away from the bus
  bool neverBack = false;
  int backAtPort = 0;            // another port of the same parent; 0: the same port
  std::uint64_t oldPdoMs = 0;    // after arriving, still shown under the old PDO name for this long
  std::uint32_t resetNotReady = 0;   // reset requests answered ERROR_NOT_READY first
  std::uint32_t resetError = 0;      // reset requests fail with this error (0: none)
  std::uint32_t notConnected = 0;    // readiness requests answered 1167 after each arrival
  bool fastDisconnect = false;       // a fast reset leaves the bus too (default: it does not)
  bool romWithoutVendorRequests = false;  // its ROM code stalls every vendor request
  std::function<void()> onLeave;     // runs when the device has left (the front end's removal notice)
};

// What the chip runs since its last reset; kept in the device's bench folder
// (devices/NAME/mode.txt), so another process on the bench sees it too.
// kOtpCode: the code of the blocks in its OTP (sim/chip_otp.h).
enum class ChipMode { kShipped, kRom, kCode, kOtpCode };

class ChipResets {
 public:
  static void Set(const std::string& device, ResetKnobs knobs);
  static ResetKnobs Get(const std::string& device);
  // Forgets knobs and modes (all devices of the bench for ""): back to shipped.
  static void Clear(const std::string& device = "");
  static ChipMode Mode(const std::string& device);
  // True while the device runs a ROM code that takes no vendor requests.
  static bool VendorRequestsOff(const std::string& device);
  static std::uint32_t Count(const std::string& device);
  // The chip took a reset request: command 7 (update/ROM), 8 (new code),
  // 9 (boot from memory: its code when the tag is valid, else ROM).
  // codeValid: the memory holds tagged code to boot from.
  static void Start(const std::string& device, std::uint32_t command, std::uint32_t argument, bool codeValid,
                    ChipMode code = ChipMode::kCode);
};

}  // namespace sim
