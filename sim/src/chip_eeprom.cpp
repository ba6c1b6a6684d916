// The EEPROMs' write path, their WP input and the boot from the device's own
// memory; the chip model's EEPROM operations end here.
#include <sim/chip_eeprom.h>

#include <map>
#include <mutex>

#include <sim/bench.h>
#include <sim/chip_boot.h>
#include <sim/chip_model.h>
#include <sim/timing.h>
#include <tv/vendor_constants.h>

namespace sim {

namespace {

struct Store {
  std::mutex m;
  // The bench folder is part of the key, so devices of the same name on two benches keep separate
  // settings.
  std::map<std::string, EepromSettings> devices;  // bench|device
};
Store& S() {
  static Store* s = new Store;
  return *s;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

// Images smaller than 64 KB keep their version bytes here, larger ones at
// tv::kCodeVersionOffset.
constexpr std::uint32_t kSmallImageVersionOffset = 283;
constexpr std::uint32_t kLargeImage = 0x10000;

bool IsEeprom(const std::string& memory) { return memory == "eeprom8" || memory == "eeprom16"; }

}  // namespace

// The first call for a device creates default settings for edit to change. edit runs under the
// store's lock, so it must not call other Eeprom methods.
void Eeprom::Configure(const std::string& device, const std::function<void(EepromSettings&)>& edit) {
  std::lock_guard lock(S().m);
  edit(S().devices[Key(device)]);
}

EepromSettings Eeprom::Settings(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? EepromSettings{} : it->second;
}

void Eeprom::Clear(const std::string& device) {
  std::lock_guard lock(S().m);
  if (!device.empty()) {
    S().devices.erase(Key(device));
    return;
  }
  // With no device named, the key is just the folder and the bar, a prefix shared by this bench's
  // entries; those of other benches stay.
  const std::string prefix = Key("");
  std::erase_if(S().devices, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
}

// Tells whether the WP input blocks writes. A pin counts as driven low only when its enable bit is
// set and its level bit is clear, so an undriven pin protects just as a high one does. With kBoth,
// pulling either pin low is enough to allow writing.
bool ChipModel::EepromProtected(const EepromSettings& s) const {
  auto drivenLow = [&](const EepromPin& p) {
    return (registers_[p.enable] & p.bit) != 0 && (registers_[p.level] & p.bit) == 0;
  };
  EepromWp wp = s.wp;
  // The board default depends on the device: pin A guards a device that boots from an EEPROM, and
  // on others WP counts as low, which leaves the memory writable.
  if (wp == EepromWp::kBoard) wp = IsEeprom(spec_.memory) ? EepromWp::kPinA : EepromWp::kLow;
  switch (wp) {
    case EepromWp::kLow: return false;
    case EepromWp::kPinA: return !drivenLow(kEepromPinA);
    case EepromWp::kPinB: return !drivenLow(kEepromPinB);
    case EepromWp::kBoth: return !drivenLow(kEepromPinA) && !drivenLow(kEepromPinB);
    default: return true;
  }
}

void ChipModel::WriteEeprom(MemoryKind kind, std::uint32_t address, const std::vector<std::uint8_t>& data) {
  const EepromSettings s = Eeprom::Settings(device_);
  // A protected write is dropped without an error or a status change, so the host has to read back
  // to notice.
  if (EepromProtected(s)) return;
  ChipMemory& m = Memory(kind);
  std::vector<std::uint8_t> cells = data;
  if (!s.stuck.empty()) {
    // Stuck cells get their old value written back: with 0x11 stuck, a four-byte write at 0x10
    // changes the first, third and fourth cells.
    const std::vector<std::uint8_t> old = m.Read(address, static_cast<std::uint32_t>(data.size()));
    for (std::uint32_t i = 0; i < cells.size(); ++i)
      if (s.stuck.count(address + i)) cells[i] = old[i];
  }
  m.Write(address, cells, ChipMemory::Program::kOverwrite);
  if (Timing::On()) Timing::Chip(ChipWork::kEepromWrite, address, static_cast<std::uint32_t>(data.size()));
}

std::optional<MemoryKind> ChipModel::EepromBootMemory() const {
  if (spec_.memory == "eeprom8") return MemoryKind::kEeprom8;
  if (spec_.memory == "eeprom16") return MemoryKind::kEeprom16;
  return std::nullopt;
}

bool ChipModel::MemoryHoldsCode() const {
  if (const auto eeprom = EepromBootMemory())
    return Memory(*eeprom).Read(kEepromTagOffset, 1)[0] == tv::kConfigHeaderTag;
  const auto& id = personality_.chipId;
  const ChipMemory& spi = Memory(MemoryKind::kSpi);
  return SpiHoldsCode(id[0], id[1], spi.Read(tv::kTagAddress, sizeof tv::kTagBytes),
                      spi.Read(tv::kNewerFamilyConfigAddress, 2));
}

std::vector<std::uint8_t> ChipModel::CodeVersionBytes() const {
  if (const auto eeprom = EepromBootMemory()) {
    const ChipMemory& m = Memory(*eeprom);
    // The result has eight bytes even if the memory is too small, and RunningCodeVersion relies on
    // that when it copies them into its fixed array.
    return m.Read(m.Size() >= kLargeImage ? tv::kCodeVersionOffset : kSmallImageVersionOffset, 8);
  }
  return Memory(MemoryKind::kSpi).Read(tv::kCodeVersionOffset, 8);
}

}  // namespace sim
