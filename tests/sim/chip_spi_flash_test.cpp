// The chip's SPI flash from the wire: the status register and its protection
// by the WP# pin, the busy bit, erase and program semantics, stuck cells,
// the wiring probe, block erase and the asynchronous engine.
#include <gtest/gtest.h>

#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <sim/chip_spi.h>
#include <sim/chip_vendor.h>
#include <tv/vendor_constants.h>

#include <platform/clock.h>

#include "support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = sim::ControlHandler::Result;
using Kind = sim::SpiEvent::Kind;

// Sends USB control requests to a simulated chip and checks how its flash, its registers and its
// write-protect pin respond. The class owns a bench, a chip model and the front that answers
// requests. Xu and Vendor build setup packets for the two request paths, and Command splits one
// operation into 8-byte pieces for the register, status, program and read helpers. Flash settings
// are kept by device name outside the object, so tests change them through Configure. The part
// starts out protected, and the array stays unchanged until the pin is raised and the status
// cleared.
class Flash {
 public:
  explicit Flash(tv::ChipIdBytes id = tv::kDefaultChipId, const char* chip = "default") {
    spec_.name = "f";
    spec_.chip = chip;
    spec_.vid = tv::kMakerVendorId;
    spec_.pid = tv::kDefaultProductId;
    spec_.memorySize = 0x40000;
    model_ = std::make_shared<sim::ChipModel>(spec_);
    // The two id bytes decide which registers drive the write-protect pin, so they are set before
    // the front is built.
    model_->SetRegister(0xFE21, id.reg1);
    model_->SetRegister(0xFE22, id.reg2);
    // A part that a previous run protected.
    sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) { s.status = sim::spi::kProtectedStatus; });
    front_ = std::make_unique<sim::SpiFlashFront>(model_);
  }
  // These settings outlive the object and are kept under the name "f", which every instance uses.
  // Without the clearing, the next test would inherit stuck bits or pending faults. The members
  // are destroyed only after this body, so the bench is still there.
  ~Flash() {
    sim::SpiFlash::Clear();
    sim::ChipFaults::Clear();
    sim::ChipVendorKnobs::Clear();
    sim::ChipResets::Clear();
  }
  sim::ChipModel& Model() { return *model_; }
  sim::SpiFlashFront& Front() { return *front_; }
  // Puts a new front on the same model, as when the device arrives again. The new front is
  // constructed before the old one is destroyed.
  void Rebuild() { front_ = std::make_unique<sim::SpiFlashFront>(model_); }

  // Sends a class request to the audio extension unit. The selector goes into the high byte of the
  // value and the unit id into the high byte of the index, so selector 10 is sent as 0x0A00. A
  // given reply is replaced even when the request stalls.
  Result Xu(bool in, std::uint8_t selector, const Bytes& out, std::uint16_t length, Bytes* reply = nullptr) {
    sim::SetupPacket s{static_cast<std::uint8_t>(in ? 0xA1 : 0x21), static_cast<std::uint8_t>(in ? 0x81 : 0x01),
                       static_cast<std::uint16_t>(selector << 8),
                       static_cast<std::uint16_t>(sim::kAudioExtensionUnitId << 8), length};
    Bytes r;
    const Result result = front_->Control(s, out, r);
    if (reply) *reply = r;
    return result;
  }
  // Sends a vendor request with its setup fields unchanged. The top bit of the type is the
  // direction: 0xC0 reads from the device and 0x40 writes to it.
  Result Vendor(std::uint8_t type, std::uint8_t request, std::uint16_t value, std::uint16_t index, Bytes out,
                std::uint16_t length, Bytes* reply = nullptr) {
    sim::SetupPacket s{type, request, value, index, length};
    Bytes r;
    const Result result = front_->Control(s, out, r);
    if (reply) *reply = r;
    return result;
  }
  // One command with its data phase, 8 bytes at a time.
  std::uint8_t Command(std::uint8_t group, std::uint8_t opcode, std::uint32_t address, std::uint16_t length,
                       const Bytes& data = {}, Bytes* read = nullptr, bool in = false) {
    // The address is split around the length, low half first, each half in little-endian order.
    // Address 0x10004 with length 2 gives the bytes 04 00, then 02 00, then 01 00.
    const Bytes block = {group, opcode, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                         static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 24)};
    // Selector 10 takes the command block and selector 11 carries the data, so the block has to go
    // first.
    EXPECT_EQ(Xu(false, 10, block, 8), Result::kAck);
    // A length of zero skips the data phase altogether, as the chip erase does.
    for (std::uint16_t at = 0; at < length; at += 8) {
      if (in) {
        Bytes piece;
        EXPECT_EQ(Xu(true, 11, {}, 8, &piece), Result::kAck);
        // Whole 8-byte pieces are requested, and the last one is trimmed: with length 10 the
        // second piece keeps 2 bytes.
        if (read) read->insert(read->end(), piece.begin(), piece.begin() + std::min<int>(8, length - at));
      } else {
        Bytes piece(8, 0);
        // Outgoing pieces are 8 bytes too, padded with zeros; the length in the command block
        // tells how many count. The data must hold at least length bytes.
        for (int i = 0; i < 8 && at + i < length; ++i) piece[i] = data[at + i];
        EXPECT_EQ(Xu(false, 11, piece, 8), Result::kAck);
      }
    }
    Bytes st;
    Xu(true, 10, {}, 8, &st);
    // 0xEE stands in when the status request returned no byte.
    return st.empty() ? 0xEE : st[0];
  }
  // Group 0x00 addresses the chip's registers and group 0x02 the flash. The same opcode 0x82
  // writes a register in one and programs the array in the other.
  void WriteRegister(std::uint16_t address, std::uint8_t value) { Command(0x00, 0x82, address, 1, {value}); }
  // Reading is not free of effects: each read can use up one of the configured busy polls, so two
  // reads in a row may differ.
  std::uint8_t ReadSr() {
    Bytes b;
    Command(0x02, 0xC3, 0, 1, {}, &b, true);
    return b.at(0);
  }
  void WriteSr(std::uint8_t value) { Command(0x02, 0x83, 0, 1, {value}); }
  // The size is narrowed to 16 bits, so one call must stay below 65536 bytes.
  void Program(std::uint32_t address, const Bytes& data) {
    Command(0x02, 0x82, address, static_cast<std::uint16_t>(data.size()), data);
  }
  Bytes Read(std::uint32_t address, std::uint16_t length) {
    Bytes b;
    Command(0x02, 0xC2, address, length, {}, &b, true);
    return b;
  }
  void EraseChip() { Command(0x02, 0x04, 0, 0); }
  // Drives the common wiring's WP# high: output enable and level set.
  void Unprotect() {
    WriteRegister(0xFEA0, 0x01);
    WriteRegister(0xFEA6, 0x01);
    // The pin has to be high already, because a protected part ignores status writes while it is
    // low.
    WriteSr(0x00);
    // Loops until the busy bit clears, so it never ends on a part configured with busyStuck.
    while (ReadSr() & sim::spi::kBusy) {
    }
  }

 private:
  // Declared first and therefore destroyed last, after the front and the model.
  tvtest::FreshBench bench_;
  sim::DeviceSpec spec_;
  std::shared_ptr<sim::ChipModel> model_;
  std::unique_ptr<sim::SpiFlashFront> front_;
};

TEST(SpiFlashChip, ANewPartIsUnprotectedAndTheStatusSurvivesArrivals) {
  Flash f;
  // Replaces the protected status from the constructor with the default settings.
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) { s = {}; });
  f.Rebuild();
  EXPECT_EQ(f.ReadSr(), 0x00);
  f.Program(0x100, {0x00});
  EXPECT_EQ(f.Read(0x100, 1), (Bytes{0x00}));
  f.WriteSr(0x8C);  // WP# low but SRP still clear: taken
  f.Rebuild();
  // The busy bit is masked out because the write just before may still show it.
  EXPECT_EQ(f.ReadSr() & ~sim::spi::kBusy, 0x8C);
}

TEST(SpiFlashChip, AProtectedPartRefusesStatusWritesWhileWpIsLow) {
  Flash f;
  EXPECT_EQ(f.ReadSr(), sim::spi::kProtectedStatus);
  f.WriteSr(0x00);
  EXPECT_EQ(f.ReadSr(), 0x8C);
  // The requests are acknowledged although nothing is programmed, so the host learns of the
  // refusal only by reading back.
  f.Program(0x100, {0x00, 0x00});
  EXPECT_EQ(f.Read(0x100, 2), (Bytes{0xFF, 0xFF})) << "block protection keeps the array";
  const auto events = sim::SpiFlash::Events("f");
  auto sr = std::find_if(events.begin(), events.end(), [](const sim::SpiEvent& e) { return e.kind == Kind::kWriteStatus; });
  // The search result is checked before it is used below, since the list might hold no status
  // write.
  ASSERT_NE(sr, events.end());
  EXPECT_FALSE(sr->accepted);
}

TEST(SpiFlashChip, WpHighTakesTheStatusWriteAndShowsBusyOnce) {
  Flash f;
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) { s.busyPollsAfterWriteSr = 1; });
  f.WriteRegister(0xFEA0, 0x01);
  EXPECT_FALSE(f.Front().WriteProtectHigh()) << "the level alone does not drive the pin";
  f.WriteRegister(0xFEA6, 0x01);
  EXPECT_TRUE(f.Front().WriteProtectHigh());
  f.WriteSr(0x00);
  // With one busy poll configured, the first read shows busy and the second shows the new status.
  EXPECT_EQ(f.ReadSr(), sim::spi::kBusy);
  EXPECT_EQ(f.ReadSr(), 0x00);
  // Protect again: enable set, level cleared drives WP# low; 0x8C locks.
  f.WriteRegister(0xFEA6, 0x00);
  // Accepted even with the pin low, because the status is still 0x00. Once 0x8C is stored, the
  // next write is refused.
  f.WriteSr(0x8C);
  EXPECT_EQ(f.ReadSr() & ~sim::spi::kBusy, 0x8C);
  f.WriteSr(0x00);
  EXPECT_EQ(f.ReadSr(), 0x8C);
}

TEST(SpiFlashChip, ProgrammingOnlyClearsBitsAndEraseSetsThemBack) {
  Flash f;
  f.Unprotect();
  f.Program(0x10, {0xF0, 0x0F});
  f.Program(0x10, {0x0F, 0xFF});
  // Programming acts as a bitwise AND: 0xF0 and 0x0F leave 0x00, while 0x0F and 0xFF leave 0x0F.
  EXPECT_EQ(f.Read(0x10, 2), (Bytes{0x00, 0x0F}));
  f.EraseChip();
  EXPECT_EQ(f.Read(0x10, 2), (Bytes{0xFF, 0xFF}));
}

TEST(SpiFlashChip, StuckCellsKeepTheirBits) {
  Flash f;
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) {
    // The value is a mask of the bits that fail. Bit 0 at 0x21 cannot be cleared, so programming
    // 0x00 reads back 0x01. Bit 7 at 0x30 cannot be set by an erase, so the cell reads 0x7F
    // afterwards.
    s.unprogrammable[0x21] = 0x01;
    s.unerasable[0x30] = 0x80;
  });
  f.Unprotect();
  f.Program(0x20, {0x00, 0x00, 0x00});
  EXPECT_EQ(f.Read(0x20, 3), (Bytes{0x00, 0x01, 0x00}));
  f.EraseChip();
  EXPECT_EQ(f.Read(0x30, 1), (Bytes{0x7F}));
  // The cell at 0x21 fails only in programming, so erasing still brings it to 0xFF.
  EXPECT_EQ(f.Read(0x20, 2), (Bytes{0xFF, 0xFF}));
}

TEST(SpiFlashChip, StuckBusyAndStuckStatus) {
  Flash f;
  // The pin is raised by hand here because Unprotect would also clear the status, which has to
  // stay 0x8C for the last check.
  f.WriteRegister(0xFEA0, 0x01);
  f.WriteRegister(0xFEA6, 0x01);
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) { s.busyStuck = true; });
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(f.ReadSr() & sim::spi::kBusy);
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) {
    s.busyStuck = false;
    s.statusStuck = true;
    // Without busy polls the next read shows the plain status. The pin is high, so it is the stuck
    // status and not the protection that keeps 0x8C.
    s.busyPollsAfterWriteSr = 0;
  });
  f.WriteSr(0x00);
  EXPECT_EQ(f.ReadSr(), 0x8C);
}

TEST(SpiFlashChip, EraseAndProgramTakeTheirTimeOnThePlatformClock) {
  platform::ScopedClockScale fast(100);
  Flash f;
  // Done before the delays are configured, so the measurements cover one erase and one program
  // operation.
  f.Unprotect();
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) {
    s.eraseMs = 400;
    s.programMs = 30;
  });
  auto t0 = platform::Clock::NowMs();
  f.EraseChip();
  EXPECT_GE(platform::Clock::NowMs() - t0, 400u);
  t0 = platform::Clock::NowMs();
  f.Program(0, {0x00});
  EXPECT_GE(platform::Clock::NowMs() - t0, 30u);
}

// One chip id with the output-enable and level registers that drive its write-protect pin, and the
// bit to set in both.
struct WiringCase {
  tv::ChipIdBytes id;
  std::uint16_t enable, level;
  std::uint8_t bit;
};
class SpiWiring : public ::testing::TestWithParam<WiringCase> {};
TEST_P(SpiWiring, OnlyTheChipsOwnPairDrivesThePin) {
  const WiringCase c = GetParam();
  Flash f(c.id);
  f.WriteRegister(0xFEA0, 0x01);
  f.WriteRegister(0xFEA6, 0x01);
  // The common pair was set first, and on a chip wired elsewhere it must leave the pin alone.
  // Chips that use this pair skip the check, as their pin is already high.
  if (c.enable != 0xFEA0) {
    EXPECT_FALSE(f.Front().WriteProtectHigh());
  }
  f.WriteRegister(c.enable, c.bit);
  f.WriteRegister(c.level, c.bit);
  EXPECT_TRUE(f.Front().WriteProtectHigh());
}
INSTANTIATE_TEST_SUITE_P(Families, SpiWiring,
                         ::testing::Values(WiringCase{tv::kDefaultChipId, 0xFEA0, 0xFEA6, 0x01},
                                           WiringCase{tv::kChipIdVQ5, 0x0404, 0x0406, 0x01},
                                           WiringCase{{0x95, 0x20}, 0x0404, 0x0406, 0x01},
                                           WiringCase{tv::kChipIdVQ4, 0x0650, 0x0652, 0x01},
                                           WiringCase{{0x61, 0x10}, 0xFEA0, 0xFEA6, 0x01},
                                           WiringCase{{0x90, 0x10}, 0x0505, 0x0507, 0x01},
                                           WiringCase{tv::kChipIdVQ6, 0x050C, 0x0512, 0x10},
                                           WiringCase{tv::kChipIdVQ2, 0xFEC0, 0xFEC6, 0x01},
                                           WiringCase{{0xC0, 0x10}, 0xFEC0, 0xFEC6, 0x01}));

TEST(SpiFlashChip, VariantProbeAnswersOnlyWhileSelected) {
  for (bool variant : {false, true}) {
    Flash f(tv::kChipIdVQ6);
    sim::SpiFlash::Configure("f", [&](sim::SpiFlashSettings& s) { s.variantWiring = variant; });
    f.WriteRegister(0x051B, 0x29);
    // Bits 5 and 6 hold the probe's answer: 1 on the variant, 0 on the ordinary wiring.
    EXPECT_EQ((f.Model().Register(0x050F) >> 5) & 3, variant ? 1 : 0);
    // Another value in the select register ends the selection, and the answer register must read
    // zero on both wirings.
    f.WriteRegister(0x051B, 0x15);
    EXPECT_EQ(f.Model().Register(0x050F), 0x00);
    // The variant needs both lines high.
    f.WriteRegister(0x050C, 0x10);
    f.WriteRegister(0x0512, 0x10);
    // The first line alone is enough for the ordinary wiring but not for the variant.
    EXPECT_EQ(f.Front().WriteProtectHigh(), !variant);
    f.WriteRegister(0x050A, 0x80);
    f.WriteRegister(0x0510, 0x80);
    // With the second line driven too, the variant goes high and the ordinary wiring stays high.
    EXPECT_TRUE(f.Front().WriteProtectHigh());
  }
}

TEST(SpiFlashChip, VendorBlockEraseIsAlignedAndReportsCompletion) {
  Flash f;
  f.Unprotect();
  f.Program(0x10000, {0x00});
  f.Program(0x20000, {0x00});
  sim::ChipVendorKnobs::SetEraseBusyPolls("f", 2);
  // The high byte of the value supplies address bits 16 and up, and the index supplies the low 16
  // bits. This request means 0x10800, which is not the start of a 64 KB block.
  EXPECT_EQ(f.Vendor(0x40, 0x35, 0x0100, 0x0800, {}, 0), Result::kStall) << "misaligned";
  EXPECT_EQ(f.Vendor(0x40, 0x35, 0x0100, 0x0000, {}, 0), Result::kAck);
  Bytes done;
  // Two busy polls are configured, so completion is reported by the third query.
  for (std::uint8_t expected : {0, 0, 1}) {
    ASSERT_EQ(f.Vendor(0xC0, 0x36, 0, 0, {}, 1, &done), Result::kAck);
    EXPECT_EQ(done.at(0), expected);
  }
  EXPECT_EQ(f.Read(0x10000, 1), (Bytes{0xFF}));
  // The neighbouring block must keep its programmed byte.
  EXPECT_EQ(f.Read(0x20000, 1), (Bytes{0x00}));
  // C0 35 is the EEPROM8 read, not a block erase: the dispatcher keys on both bytes.
  f.Program(0x0, {0x00});
  ASSERT_EQ(f.Vendor(0xC0, 0x35, 0x0000, 0x0000, {}, 1), Result::kAck);
  EXPECT_EQ(f.Read(0x0, 1), (Bytes{0x00}));
}

TEST(SpiFlashChip, VendorSpiRequestsShareTheSemantics) {
  Flash f;
  Bytes sr;
  ASSERT_EQ(f.Vendor(0xC0, 0x30, 0, 0, {}, 1, &sr), Result::kAck);
  EXPECT_EQ(sr.at(0), 0x8C);
  f.WriteRegister(0xFEA0, 0x01);
  f.WriteRegister(0xFEA6, 0x01);
  ASSERT_EQ(f.Vendor(0x40, 0x31, 0, 0, {0x00}, 1), Result::kAck);
  // Value 0x0100 and index 0x0004 give address 0x10004, the one that the extension unit path reads
  // below. Both paths must reach the same array.
  ASSERT_EQ(f.Vendor(0x40, 0x2F, 0x0100, 0x0004, {0x12, 0x34}, 2), Result::kAck);
  Bytes data;
  ASSERT_EQ(f.Vendor(0xC0, 0x2E, 0x0100, 0x0004, {}, 2, &data), Result::kAck);
  EXPECT_EQ(data, (Bytes{0x12, 0x34}));
  EXPECT_EQ(f.Read(0x10004, 2), (Bytes{0x12, 0x34}));
  // Value 0x0400 means address 0x40000, the first one past the 0x40000 bytes of memory.
  EXPECT_EQ(f.Vendor(0xC0, 0x2E, 0x0400, 0, {}, 2), Result::kStall) << "beyond the array";
}

TEST(SpiFlashChip, AsyncEngineReportsItsSequenceAndRestarts) {
  Flash f;
  sim::SpiFlash::Configure("f", [](sim::SpiFlashSettings& s) { s.asyncStatus = {1, 1, 4}; });
  ASSERT_EQ(f.Vendor(0x40, 0x70, 5, 0, {}, 0), Result::kAck);
  Bytes b;
  // Each query takes the next configured value, and the last one repeats when the sequence runs
  // out.
  for (std::uint8_t expected : {1, 1, 4, 4}) {
    ASSERT_EQ(f.Vendor(0xC0, 0x70, 0x0006, 0, {}, 1, &b), Result::kAck);
    EXPECT_EQ(b.at(0), expected);
  }
  // Starting again rewinds the sequence, so the next query reports 1 and not the final 4.
  ASSERT_EQ(f.Vendor(0x40, 0x70, 5, 0, {}, 0), Result::kAck);
  ASSERT_EQ(f.Vendor(0xC0, 0x70, 0x0006, 0, {}, 1, &b), Result::kAck);
  EXPECT_EQ(b.at(0), 1);
}

}  // namespace
