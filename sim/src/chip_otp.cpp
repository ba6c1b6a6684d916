// The OTP's settings per device of the current bench, and the fixture writes.
#include <sim/chip_otp.h>

#include <algorithm>
#include <map>
#include <mutex>

#include <sim/bench.h>

namespace sim {

namespace {

struct DeviceState {
  OtpSettings settings;
  std::vector<std::uint8_t> report = std::vector<std::uint8_t>(otp::kReportLength, 0);
  std::uint32_t writes = 0;
};
struct Store {
  std::mutex m;
  std::map<std::string, DeviceState> devices;  // bench|device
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

std::optional<std::array<std::uint8_t, 8>> OtpBootVersion(const ChipMemory& otp) {
  const std::vector<std::uint8_t> vd = otp.Read(otp::kVDTable, otp::kVDEntrySize * 16);
  const std::vector<std::uint8_t> ecc = otp.Read(otp::kECCTable, otp::kECCEntrySize * 16);
  const auto eccAddress = [&](int k) { return static_cast<std::uint32_t>(ecc[4 * k] << 8 | ecc[4 * k + 1]); };
  for (int n = 15; n >= 0; --n) {
    const std::uint8_t* e = vd.data() + otp::kVDEntrySize * n;
    if (e[4] != 0x55) continue;
    const std::uint32_t at = otp::kVDTable + otp::kVDEntrySize * static_cast<std::uint32_t>(n);
    bool covered = false;
    for (int k = 0; k < 16; ++k) covered = covered || (eccAddress(k) >= at && eccAddress(k) < at + otp::kVDEntrySize);
    if (covered) continue;
    const std::uint32_t address = static_cast<std::uint32_t>(e[0] << 8 | e[1]), length = static_cast<std::uint32_t>(e[2] << 8 | e[3]);
    if (address + length > otp::kCodeArea || length < otp::kVersionOffset + 8) return std::nullopt;
    std::vector<std::uint8_t> block = otp.Read(address, length);
    for (int k = 0; k < 16; ++k)
      if (ecc[4 * k + 3] == 'Z' && eccAddress(k) >= address && eccAddress(k) < address + length)
        block[eccAddress(k) - address] = ecc[4 * k + 2];
    std::array<std::uint8_t, 8> v{};
    std::copy_n(block.begin() + otp::kVersionOffset, v.size(), v.begin());
    return v;
  }
  return std::nullopt;
}

void OtpCells::Configure(const std::string& device, const std::function<void(OtpSettings&)>& edit) {
  std::lock_guard lock(S().m);
  edit(S().devices[Key(device)].settings);
}

OtpSettings OtpCells::Settings(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? OtpSettings{} : it->second.settings;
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

std::uint8_t OtpCells::Program(const std::string& device, ChipMemory& otp, std::uint32_t address,
                               const std::vector<std::uint8_t>& data, std::uint16_t budget,
                               std::uint32_t& programmed) {
  std::lock_guard lock(S().m);
  DeviceState& d = S().devices[Key(device)];
  programmed = 0;
  std::vector<std::uint8_t> report(otp::kReportLength, 0);
  if (d.settings.locked) {
    d.report = report;
    return xu::kHardwareError;
  }
  std::vector<std::uint8_t> cells = otp.Read(address, static_cast<std::uint32_t>(data.size()));
  std::uint32_t failures = 0;
  for (std::uint32_t i = 0; i < data.size(); ++i) {
    const auto weak = d.settings.weak.find(address + i);
    const std::uint8_t mask = weak == d.settings.weak.end() ? 0 : weak->second;
    cells[i] = static_cast<std::uint8_t>(cells[i] | (data[i] & ~mask));
    programmed = i + 1;
    if ((cells[i] & data[i]) == data[i]) continue;
    ++failures;
    const int place = static_cast<int>(std::min<std::uint32_t>(failures, otp::kReportPlaces)) - 1;
    report[2 * place + 1] = High(static_cast<std::uint16_t>(address + i));
    report[2 * place + 2] = Low(static_cast<std::uint16_t>(address + i));
    if (failures > budget) break;
  }
  cells.resize(programmed);
  otp.Write(address, cells, ChipMemory::Program::kOverwrite);
  report[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(failures, 0xFF));
  if (!d.settings.craftedReports.empty()) {
    report = d.settings.craftedReports.front();
    report.resize(otp::kReportLength, 0);
    d.settings.craftedReports.pop_front();
  }
  d.report = report;
  if (d.settings.lockAfterWrites && ++d.writes >= *d.settings.lockAfterWrites) d.settings.locked = true;
  return xu::kDone;
}

std::vector<std::uint8_t> OtpCells::Report(const std::string& device) {
  std::lock_guard lock(S().m);
  return S().devices[Key(device)].report;
}

std::uint32_t OtpCells::Writes(const std::string& device) {
  std::lock_guard lock(S().m);
  return S().devices[Key(device)].writes;
}

}  // namespace sim
