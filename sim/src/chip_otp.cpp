// The OTP's settings per device of the current bench, and the fixture writes.
#include <sim/chip_otp.h>

#include <map>
#include <mutex>

#include <sim/bench.h>

namespace sim {

namespace {

struct Store {
  std::mutex m;
  std::map<std::string, OtpSettings> devices;  // bench|device
};
Store& S() {
  static Store* s = new Store;
  return *s;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

std::uint8_t High(std::uint16_t v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t Low(std::uint16_t v) { return static_cast<std::uint8_t>(v); }

}  // namespace

void SetOtpBytes(ChipMemory& otp, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  otp.Write(address, bytes, ChipMemory::Program::kOverwrite);
}

void SetOtpVDEntry(ChipMemory& otp, int n, std::uint16_t address, std::uint16_t length, std::uint8_t flag) {
  SetOtpBytes(otp, otp::kVDTable + otp::kVDEntrySize * static_cast<std::uint32_t>(n),
              {High(address), Low(address), High(length), Low(length), flag});
}

void SetOtpECCEntry(ChipMemory& otp, int n, std::uint16_t address, std::uint8_t value, std::uint8_t marker) {
  SetOtpBytes(otp, otp::kECCTable + otp::kECCEntrySize * static_cast<std::uint32_t>(n),
              {High(address), Low(address), value, marker});
}

void OtpCells::Configure(const std::string& device, const std::function<void(OtpSettings&)>& edit) {
  std::lock_guard lock(S().m);
  edit(S().devices[Key(device)]);
}

OtpSettings OtpCells::Settings(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? OtpSettings{} : it->second;
}

void OtpCells::Clear(const std::string& device) {
  std::lock_guard lock(S().m);
  if (device.empty())
    S().devices.clear();
  else
    S().devices.erase(Key(device));
}

std::uint8_t OtpCells::LockRegister(const std::string& device, std::uint8_t stored) {
  return Settings(device).locked ? static_cast<std::uint8_t>(stored | otp::kLockBit) : stored;
}

}  // namespace sim
