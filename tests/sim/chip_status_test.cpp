// The chip's status area shows the code it runs, the same on both carriers;
// its boot-mode register follows its mode; the mode lives in the device's
// bench folder, so the next run sees what the last one left.
#include <gtest/gtest.h>

#include <sim/chip_boot.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/usb_topology.h>
#include <tv/vendor_constants.h>

#include <fstream>
#include <sstream>

#include "support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = sim::ControlHandler::Result;

// Eight different bytes, so a version shown in the wrong order or taken from the wrong place
// cannot match by chance. Make plants them in SPI flash, and the "code" cases expect them back.
constexpr std::uint8_t kImageVersion[8] = {0x25, 0x6A, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};

std::filesystem::path ModeFile(const std::string& device) { return sim::DeviceStateDir(device) / "mode.txt"; }

// As a previous run on the bench left it.
void LeaveMode(const std::string& device, const char* text) {
  // An ofstream creates a missing file but not a missing folder; create_directories does nothing
  // when the folder is already there.
  std::filesystem::create_directories(sim::DeviceStateDir(device));
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // model is built.
  std::ofstream(ModeFile(device)) << text << "\n";
}

class ChipStatus : public ::testing::Test {
 protected:
  // The tests write the mode before calling this, so the model finds it whenever it looks. The
  // name "c" must stay the one passed to LeaveMode and ChipResets, as the folder is found by name.
  std::unique_ptr<sim::ChipModel> Make(const char* chip = "default") {
    sim::DeviceSpec spec;
    spec.name = "c";
    spec.chip = chip;
    spec.vid = tv::kMakerVendorId;
    spec.pid = tv::kDefaultProductId;
    auto model = std::make_unique<sim::ChipModel>(spec);
    Bytes flash(8);
    std::copy(std::begin(kImageVersion), std::end(kImageVersion), flash.begin());
    // Overwrite rather than normal programming, which can only clear bits in SPI flash; a second
    // Make in the same test then leaves the same eight bytes.
    model->Memory(sim::MemoryKind::kSpi).Write(tv::kCodeVersionOffset, flash, sim::ChipMemory::Program::kOverwrite);
    return model;
  }
  static sim::SetupPacket Setup(std::uint8_t type, std::uint8_t request, unsigned value, unsigned index,
                                std::uint16_t length) {
    // Callers pass int expressions such as 10 << 8, which brace initialisation would refuse as
    // narrowing; the casts keep the low 16 bits, here 0x0A00.
    return {type, request, static_cast<std::uint16_t>(value), static_cast<std::uint16_t>(index), length};
  }
  // Fetches one 8-byte piece of the status area by either carrier, so the caller can compare both
  // with the same slice of StatusArea.
  static Bytes Piece(sim::ChipModel& m, bool vendor, std::uint8_t piece) {
    Bytes in;
    if (vendor) {
      EXPECT_EQ(Result::kAck, m.Control(Setup(0xC0, 0x07, piece, 0, 8), {}, in));
      return in;
    }
    // Byte 2 names the piece and byte 4 asks for 8 bytes. The block goes to selector 10 first,
    // since the read on selector 11 returns what that command made ready.
    const Bytes block = {0x00, 0xCD, piece, 0x00, 0x08, 0x00, 0x00, 0x00};
    EXPECT_EQ(Result::kAck, m.Control(Setup(0x21, 0x01, 10 << 8, sim::kAudioExtensionUnitId << 8, 8), block, in));
    EXPECT_EQ(Result::kAck, m.Control(Setup(0xA1, 0x81, 11 << 8, sim::kAudioExtensionUnitId << 8, 8), {}, in));
    return in;
  }
  static std::uint8_t BootMode(sim::ChipModel& m) {
    Bytes in;
    EXPECT_EQ(Result::kAck, m.Control(Setup(0xC0, 0x25, 0, sim::kBootModeRegister, 1), {}, in));
    // An empty reply becomes 0xEE, which is neither of the expected values 0x00 and 0x08, so it
    // fails the comparison instead of indexing an empty vector.
    return in.empty() ? 0xEE : in[0];
  }
  tvtest::FreshBench bench_;
};

TEST_F(ChipStatus, Page0AndPage128ShowTheRunningCodeOnBothCarriers) {
  struct Case {
    const char* mode;
    // In the "code" row the two halves of the version are reversed: 25 6A 12 34 is expected as 34
    // 12 6A 25. page128 holds the same version in its stored order.
    Bytes entries;  // page 0 bytes 0x40-0x53: entry A, entry B, its version bytes
    Bytes page128;  // bytes 0x0C-0x13 of piece 0x80
    std::uint8_t bootMode;
  } cases[] = {
      {"shipped",
       {0, 0, 0, 0, 0, 0, 0, 0, 0x31, 0, 0, 0, 0x01, 0x00, 0x03, 0x12, 0x03, 0x00, 0x02, 0x00},
       Bytes(std::begin(tv::kShippedCodeVersion), std::end(tv::kShippedCodeVersion)),
       0x08},
      {"rom", Bytes(20, 0), Bytes(8, 0), 0x00},
      {"code",
       {0, 0, 0, 0, 0, 0, 0, 0, 0x31, 0, 0, 0, 0x34, 0x12, 0x6A, 0x25, 0xBC, 0x9A, 0x78, 0x56},
       Bytes(std::begin(kImageVersion), std::end(kImageVersion)),
       0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    LeaveMode("c", c.mode);
    auto chip = Make();
    const Bytes area = chip->StatusArea();
    EXPECT_EQ(c.entries, Bytes(area.begin() + 0x40, area.begin() + 0x54));
    // Piece 0x80 starts at 0x80 * 8 = 0x400, so the version fills 0x40C to 0x413: the last half of
    // piece 0x81 and the first half of piece 0x82.
    EXPECT_EQ(c.page128, Bytes(area.begin() + 0x400 + 0x0C, area.begin() + 0x400 + 0x14));
    for (bool vendor : {false, true})
      for (std::uint8_t piece : {0, 3, 8, 9, 10, 0x80, 0x81, 0x82})
        EXPECT_EQ(Bytes(area.begin() + piece * 8, area.begin() + piece * 8 + 8), Piece(*chip, vendor, piece))
            << (vendor ? "vendor request, piece " : "extension unit, piece ") << int(piece);
    EXPECT_EQ(c.bootMode, BootMode(*chip));
    Bytes none;
    // The write must be acknowledged and still change nothing. ASSERT matters here: after a
    // refused write, the unchanged value below would prove nothing.
    ASSERT_EQ(Result::kAck, chip->Control(Setup(0x40, 0x24, 0, sim::kBootModeRegister, 1), {0x5A}, none));
    EXPECT_EQ(c.bootMode, BootMode(*chip)) << "the ROM's report, not a host register";
  }
}

TEST_F(ChipStatus, TheIcByteIsEntryAsFirstByteAndLeavesTheRunningCodeToEntryB) {
  for (const sim::ChipPersonality& p : sim::Personalities())
    for (const char* mode : {"shipped", "rom", "code"}) {
      SCOPED_TRACE(std::string(p.name) + " " + mode);
      LeaveMode("c", mode);
      const Bytes area = Make(p.name)->StatusArea();
      EXPECT_EQ(p.icByte, area[0x40]);
      EXPECT_EQ(0, p.icByte & 0x0F) << "entry A names no code running from the cache";
      // 0x48 is the first byte of entry B, eight bytes after entry A. It depends on the mode,
      // while 0x40 depends on the chip.
      EXPECT_EQ(std::string(mode) == "rom" ? 0x00 : 0x31, area[0x48]);
      // The register's address follows from the chip id, so it is worked out for each personality
      // rather than taken from kBootModeRegister.
      const std::uint16_t reg = sim::BootModeRegisterOf(p.chipId[0], p.chipId[1]);
      EXPECT_EQ(sim::BootModeByte(p.chipId[0], p.chipId[1], std::string(mode) != "rom"), Make(p.name)->Register(reg));
    }
}

TEST_F(ChipStatus, TheModeIsTheDevicesBenchStateAndAFreshDeviceRunsItsShippedCode) {
  EXPECT_EQ(sim::ChipMode::kShipped, sim::ChipResets::Mode("c"));
  // Asking for the mode must not create the file; a missing file is what stands for shipped code.
  EXPECT_FALSE(std::filesystem::exists(ModeFile("c")));

  sim::ChipResets::Start("c", 8, 0, true);  // into the code in its memory
  std::ostringstream text;
  text << std::ifstream(ModeFile("c")).rdbuf();
  // The same word and newline that LeaveMode writes, so the other tests start from the format the
  // simulator itself leaves.
  EXPECT_EQ("code\n", text.str());
  // The next arrival, or another process, builds a new model from the folder.
  const auto version = Make()->RunningCodeVersion();
  // ROM mode yields no version at all, so the optional has to be checked before it is dereferenced
  // below.
  ASSERT_TRUE(version);
  EXPECT_EQ(Bytes(std::begin(kImageVersion), std::end(kImageVersion)), Bytes(version->begin(), version->end()));

  LeaveMode("c", "rom");
  EXPECT_EQ(sim::ChipMode::kRom, sim::ChipResets::Mode("c"));
  EXPECT_FALSE(Make()->RunningCodeVersion());

  // Clear returns to shipped code by removing the file, not by writing "shipped" into it.
  sim::ChipResets::Clear("c");
  EXPECT_EQ(sim::ChipMode::kShipped, sim::ChipResets::Mode("c"));
  EXPECT_FALSE(std::filesystem::exists(ModeFile("c")));
}

}  // namespace
