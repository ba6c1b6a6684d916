// The timing model's profiles, its setting (<bench>/timing.txt, ZEL_TIMING)
// and the spending of modelled time. sim/README.md ("Timing") gives the
// sources of the default figures.
#include <sim/timing.h>

#include <platform/clock.h>
#include <platform/run_account.h>
#include <sim/bench.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

namespace {

constexpr std::uint32_t kPacketBytes = 64, kSpiPageBytes = 256, kMb = 1u << 20;

TimingProfile WithChipFigures(TimingProfile p) {
  p.pageProgramUs = 700;
  p.sectorEraseMs = 45;
  p.blockEraseMs = 150;
  p.chipEraseMsPerMb = 2500;
  p.eepromPageWriteMs = 5;
  p.eepromPageBytes = 64;
  p.otpByteUs = 100;
  return p;
}

struct State {
  std::mutex m;
  TimingProfile profile;
  bool explicitly = false;  // by Set()
};
State& S() {
  static State* s = new State;
  return *s;
}

void Override(TimingProfile& p, const std::string& key, double v) {
  if (key == "transfer_us") p.transferUs = v;
  else if (key == "packet_us") p.packetUs = v;
  else if (key == "page_program_us") p.pageProgramUs = v;
  else if (key == "sector_erase_ms") p.sectorEraseMs = v;
  else if (key == "block_erase_ms") p.blockEraseMs = v;
  else if (key == "chip_erase_ms_per_mb") p.chipEraseMsPerMb = v;
  else if (key == "eeprom_page_write_ms") p.eepromPageWriteMs = v;
  else if (key == "eeprom_page_bytes" && v >= 1) p.eepromPageBytes = static_cast<std::uint32_t>(v);
  else if (key == "otp_byte_us") p.otpByteUs = v;
}

// The first word is the profile, key=value lines change its figures;
// ZEL_TIMING names the profile instead of the file.
TimingProfile FromBench() {
  TimingProfile p;
  std::ifstream in(Bench::Current().Folder() / "timing.txt");
  std::vector<std::pair<std::string, double>> overrides;
  for (std::string line; std::getline(in, line);) {
    line.erase(std::find(line.begin(), line.end(), '#'), line.end());
    line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r'; }),
               line.end());
    if (line.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      if (auto named = TimingProfileNamed(line)) p = *named;
    } else {
      overrides.emplace_back(line.substr(0, eq), std::atof(line.c_str() + eq + 1));
    }
  }
  if (const char* env = std::getenv("ZEL_TIMING"); env && *env)
    if (auto named = TimingProfileNamed(env)) p = *named;
  if (p.On())
    for (const auto& [key, value] : overrides) Override(p, key, value);
  return p;
}

std::uint64_t Pages(std::uint32_t address, std::uint32_t bytes, std::uint32_t page) {
  if (bytes == 0) return 0;
  return (static_cast<std::uint64_t>(address) + bytes - 1) / page - address / page + 1;
}

std::uint64_t Ns(double v, double unitNs) { return static_cast<std::uint64_t>(v * unitNs + 0.5); }

// Spends ns of platform time on the calling thread, gathered by the clock.
void Spend(std::uint64_t platformNs) {
  platform::Clock::Owe(std::chrono::nanoseconds(
      static_cast<std::int64_t>(static_cast<double>(platformNs) / platform::Clock::Scale())));
}

}  // namespace

std::optional<TimingProfile> TimingProfileNamed(std::string_view name) {
  TimingProfile p;
  if (name == "off") return p;
  if (name == "full") {
    p.name = "full";
    p.transferUs = 1000;
    p.packetUs = 55;
    return WithChipFigures(p);
  }
  if (name == "high") {
    p.name = "high";
    p.transferUs = 125;
    p.packetUs = 2;
    return WithChipFigures(p);
  }
  return std::nullopt;
}

int Timing::Load() {
  State& s = S();
  std::lock_guard lock(s.m);
  if (!s.explicitly) s.profile = FromBench();
  platform::account::SetTiming(s.profile.name);
  const int state = s.profile.On() ? kOn : kOff;
  state_.store(state);
  return state;
}

TimingProfile Timing::Profile() {
  if (state_.load() == kUnknown) Load();
  std::lock_guard lock(S().m);
  return S().profile;
}

void Timing::Set(const TimingProfile& profile) {
  {
    std::lock_guard lock(S().m);
    S().profile = profile;
    S().explicitly = true;
  }
  Load();
}

void Timing::Reload() {
  std::lock_guard lock(S().m);
  S().explicitly = false;
  state_.store(kUnknown);
}

std::uint64_t Timing::BusNs(const TimingProfile& p, std::uint32_t dataBytes) {
  const std::uint64_t packets = (static_cast<std::uint64_t>(dataBytes) + kPacketBytes - 1) / kPacketBytes;
  return Ns(p.transferUs, 1e3) + packets * Ns(p.packetUs, 1e3);
}

std::uint64_t Timing::ChipNs(const TimingProfile& p, ChipWork work, std::uint32_t address, std::uint32_t bytes) {
  switch (work) {
    case ChipWork::kSpiProgram: return Pages(address, bytes, kSpiPageBytes) * Ns(p.pageProgramUs, 1e3);
    case ChipWork::kSectorErase: return Ns(p.sectorEraseMs, 1e6);
    case ChipWork::kBlockErase: return Ns(p.blockEraseMs, 1e6);
    case ChipWork::kChipErase: return Ns(p.chipEraseMsPerMb * bytes / kMb, 1e6);
    case ChipWork::kEepromWrite: return Pages(address, bytes, p.eepromPageBytes) * Ns(p.eepromPageWriteMs, 1e6);
    case ChipWork::kOtpProgram: return bytes * Ns(p.otpByteUs, 1e3);
  }
  return 0;
}

void Timing::Transfer(std::uint32_t dataBytes) {
  if (!On()) return;
  const std::uint64_t ns = BusNs(Profile(), dataBytes);
  platform::account::AddBus(ns);
  Spend(ns);
}

void Timing::Chip(ChipWork work, std::uint32_t address, std::uint32_t bytes) {
  if (!On()) return;
  const std::uint64_t ns = ChipNs(Profile(), work, address, bytes);
  platform::account::AddChip(ns);
  Spend(ns);
}

}  // namespace sim
