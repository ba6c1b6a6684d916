// The chip's EEPROMs: the WP input as a board wires it to the chip's GPIOs
// (writes acknowledged and dropped while it is high), a byte that will not
// write, and the ROM booting the code the device's own EEPROM holds.
#include <gtest/gtest.h>

#include <sim/chip_eeprom.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <tv/vendor_constants.h>

#include "support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = sim::ControlHandler::Result;
using Wp = sim::EepromWp;

// Wraps one simulated chip with an EEPROM and talks to it by control requests, as a host would.
// Write16 sends a command and its data, Drive sets the pins that may hold write protection low,
// Eeprom reads the memory directly, and BootReset asks for a restart. A write is acknowledged even
// when it is dropped, so the tests judge by the memory's contents. Eeprom settings and reset state
// are kept by device name outside the model, and the destructor clears them.
class EepromChip {
 public:
  // The spec must be complete before the model is built from it. The name "e" is the key the tests
  // use for Eeprom::Configure and ChipResets::Mode.
  explicit EepromChip(const char* memory = "eeprom16", std::uint32_t size = 4096) {
    spec_.name = "e";
    spec_.vid = tv::kMakerVendorId;
    spec_.pid = tv::kDefaultProductId;
    spec_.memory = memory;
    spec_.memorySize = size;
    model_ = std::make_unique<sim::ChipModel>(spec_);
  }
  ~EepromChip() {
    // Every chip here has the same name, so settings left behind would reach the next one, as in
    // the loops that build a new chip on each pass.
    sim::Eeprom::Clear();
    sim::ChipResets::Clear();
  }
  sim::ChipModel& Model() { return *model_; }
  // 02 91 at the address through the extension unit: the command, then the data.
  void Write16(std::uint16_t address, const Bytes& data) {
    // The address goes low byte first: 283 is 0x011B and is sent as 1B 01. The length has a single
    // byte, so one call carries at most 255 bytes.
    const Bytes block = {0x02, 0x91, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                         static_cast<std::uint8_t>(data.size()), 0, 0, 0};
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(Request(0x21, 0x01, 10, block), Result::kAck);
    ASSERT_EQ(Request(0x21, 0x01, 11, data), Result::kAck) << "acknowledged, stored or not";
  }
  Bytes Eeprom(std::uint32_t address, std::uint32_t length) {
    return model_->Memory(sim::MemoryKind::kEeprom16).Read(address, length);
  }
  // A pin driven low: its output enable set, its level clear.
  void Drive(const sim::EepromPin& pin, bool low) {
    // A released pin has its output enable cleared, so its level no longer drives the line.
    model_->SetRegister(pin.enable, low ? pin.bit : 0);
    model_->SetRegister(pin.level, low ? 0 : pin.bit);
  }
  Result BootReset() {
    sim::SetupPacket s{0x40, 0x22, 0, 0, 0};
    Bytes in;
    return model_->Control(s, {}, in);
  }

 private:
  Result Request(std::uint8_t type, std::uint8_t req, std::uint8_t sel, const Bytes& out) {
    // The selector sits in the high byte of the value and the unit in the high byte of the index:
    // selector 10 becomes 0x0A00.
    sim::SetupPacket s{type, req, static_cast<std::uint16_t>(sel << 8),
                       static_cast<std::uint16_t>(sim::kAudioExtensionUnitId << 8),
                       static_cast<std::uint16_t>(out.size())};
    Bytes in;
    return model_->Control(s, out, in);
  }
  // Declared before the model, so the bench exists before the model is built and outlasts it.
  tvtest::FreshBench bench_;
  sim::DeviceSpec spec_;
  std::unique_ptr<sim::ChipModel> model_;
};

TEST(ChipEeprom, AWriteIsStoredOnlyWhileAWiredPinDrivesWriteProtectLow) {
  struct Case {
    const char* name;
    Wp wp;
    bool aLow, bLow, stored;
  } cases[] = {
      {"the EEPROM board's pin A, released", Wp::kBoard, false, false, false},
      {"the EEPROM board's pin A, driven", Wp::kBoard, true, false, true},
      {"pin A wired, pin B driven", Wp::kPinA, false, true, false},
      {"pin B wired, driven", Wp::kPinB, false, true, true},
      {"both wired, one driven", Wp::kBoth, true, false, true},
      {"both wired, none driven", Wp::kBoth, false, false, false},
      {"tied low", Wp::kLow, false, false, true},
      {"tied high, both driven", Wp::kHigh, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EepromChip chip;
    sim::Eeprom::Configure("e", [&](sim::EepromSettings& s) { s.wp = c.wp; });
    chip.Drive(sim::kEepromPinA, c.aLow);
    chip.Drive(sim::kEepromPinB, c.bLow);
    chip.Write16(0x20, {0x12, 0x34});
    // 0xFF is the blank state, so reading it back means the write was dropped although Write16 saw
    // it acknowledged.
    EXPECT_EQ(chip.Eeprom(0x20, 2), c.stored ? Bytes({0x12, 0x34}) : Bytes({0xFF, 0xFF}));
  }
}

TEST(ChipEeprom, ASpiDevicesEepromIsNotWriteProtected) {
  EepromChip chip("spi");
  // No pin is driven here, and the write must still be stored.
  chip.Write16(0x20, {0x12});
  EXPECT_EQ(chip.Eeprom(0x20, 1), Bytes({0x12}));
}

TEST(ChipEeprom, AStuckByteKeepsItsValueAndItsNeighboursWrite) {
  EepromChip chip;
  sim::Eeprom::Configure("e", [](sim::EepromSettings& s) { s.stuck = {0x21}; });
  // Pin A must be driven, or write protection would drop all three bytes and hide the effect of
  // the stuck one.
  chip.Drive(sim::kEepromPinA, true);
  chip.Write16(0x20, {0x01, 0x02, 0x03});
  EXPECT_EQ(chip.Eeprom(0x20, 3), Bytes({0x01, 0xFF, 0x03}));
}

TEST(ChipEeprom, TheRomBootsTheEepromsCodeWhenItsBlockIsTagged) {
  for (const bool tagged : {true, false}) {
    SCOPED_TRACE(tagged ? "tagged" : "blank tag");
    EepromChip chip;
    chip.Drive(sim::kEepromPinA, true);
    const Bytes version = {1, 2, 3, 4, 5, 6, 7, 8};
    chip.Write16(283, version);  // where an image under 64 KB keeps its version
    // The first byte is the same in both passes, so the tag alone decides between booting the code
    // and staying in the ROM.
    chip.Write16(0, {0x12, static_cast<std::uint8_t>(tagged ? tv::kConfigHeaderTag : 0xFF)});
    ASSERT_EQ(chip.BootReset(), Result::kAck);
    EXPECT_EQ(sim::ChipResets::Mode("e"), tagged ? sim::ChipMode::kCode : sim::ChipMode::kRom);
    const auto running = chip.Model().RunningCodeVersion();
    // An ASSERT, because the value is dereferenced below when the block is tagged.
    ASSERT_EQ(running.has_value(), tagged);
    if (tagged) {
      EXPECT_EQ(Bytes(running->begin(), running->end()), version);
    }
  }
}

}  // namespace
