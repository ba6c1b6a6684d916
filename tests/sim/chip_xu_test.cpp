// The chip's extension unit, driven from the wire: the command control takes
// 8-byte blocks, the data control moves the data, bad framing answers with
// the device's status codes.
#include <gtest/gtest.h>

#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <tv/vendor_constants.h>

#include <fstream>

#include "support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = sim::ControlHandler::Result;

// Digits must come in pairs, with spaces between pairs only: "f00f" gives F0 0F. A lone last digit
// would carry p past the terminator, and stoul throws on text that does not start as a number.
Bytes Hex(const char* text) {
  Bytes v;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    v.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return v;
}

// One simulated chip on its own bench, with the wire requests the tests need. Request does the
// work; Command and Send return its result, while Get and Status expect an acknowledgement and
// return the data.
class Chip {
 public:
  Chip() {
    spec_.name = "c";
    spec_.vid = tv::kMakerVendorId;
    spec_.pid = tv::kDefaultProductId;
    model_ = std::make_unique<sim::ChipModel>(spec_);
  }
  sim::ChipModel& Model() { return *model_; }
  // Class-interface request to unit `unit`, interface 0.
  Result Request(std::uint8_t type, std::uint8_t req, std::uint8_t sel, const Bytes& out, std::uint16_t length,
                 Bytes* in = nullptr, std::uint8_t unit = sim::kAudioExtensionUnitId) {
    // The selector and the unit sit in the high bytes, so selector 10 becomes wValue 0x0A00, and
    // the low byte of wIndex stays 0 for the interface. `length` is independent of out.size(),
    // which lets a test announce 7 bytes and pass 8.
    sim::SetupPacket s{type, req, static_cast<std::uint16_t>(sel << 8), static_cast<std::uint16_t>(unit << 8),
                       length};
    Bytes reply;
    Result r = model_->Control(s, out, reply);
    // The reply is handed over after a stall too; callers judge by the result.
    if (in) *in = reply;
    return r;
  }
  Result Command(const char* block) { return Request(0x21, 0x01, 10, Hex(block), 8); }
  // Fills the data with zeros up to the transfer size, as a short last piece travels on the wire.
  // A `length` below the data size would cut it.
  Result Send(const Bytes& data, std::uint16_t length) {
    Bytes out = data;
    out.resize(length, 0);
    return Request(0x21, 0x01, 11, out, length);
  }
  Bytes Get(std::uint16_t length) {
    Bytes in;
    // EXPECT does not stop the test, so a failed read still returns its bytes. Tests that want a
    // stall call Request directly.
    EXPECT_EQ(Request(0xA1, 0x81, 11, {}, length, &in), Result::kAck);
    return in;
  }
  std::uint8_t Status() {
    Bytes in;
    EXPECT_EQ(Request(0xA1, 0x81, 10, {}, 8, &in), Result::kAck);
    // 0xEE is none of the status codes these tests expect, so an empty reply shows up as a
    // mismatch.
    return in.empty() ? 0xEE : in[0];
  }

 private:
  // Declared before model_, so the bench is set up first and torn down last, and the model lives
  // wholly inside it.
  tvtest::FreshBench bench_;
  sim::DeviceSpec spec_;
  std::unique_ptr<sim::ChipModel> model_;
};

TEST(ChipExtensionUnit, BadFramingAnswersTheDeviceStatus) {
  struct Case {
    const char* what;
    // A function rather than a block, as some faults need a first command to set the scene; the
    // result of the last request is the one checked. Address and count are little-endian: f0ff
    // 2000 is 0x20 bytes from 0xFFF0, which ends at 0x10010, past 64 KB.
    std::function<Result(Chip&)> send;
    std::uint8_t status;
  } cases[] = {
      {"unknown general opcode", [](Chip& c) { return c.Command("0077000000000000"); }, 8},
      {"unknown memory opcode", [](Chip& c) { return c.Command("0277000000000000"); }, 6},
      {"register read past 64 KB", [](Chip& c) { return c.Command("00c2f0ff20000000"); }, 7},
      {"command block of 7 bytes", [](Chip& c) { return c.Request(0x21, 0x01, 10, Hex("00c2000000000000"), 7); }, 5},
      {"data with nothing pending", [](Chip& c) { return c.Request(0xA1, 0x81, 11, {}, 8); }, 3},
      {"data out while data in is pending",
       [](Chip& c) {
         // Leaves a 16-byte read from 0x0100 pending, so the data that follows goes the wrong way.
         c.Command("00c2000110000000");
         return c.Send({1}, 8);
       },
       3},
      {"block larger than the data-control size",
       [](Chip& c) {
         // The same 16-byte read is valid by itself; it is fetching it in a single transfer that
         // exceeds the current data-control size.
         c.Command("00c2000110000000");
         return c.Request(0xA1, 0x81, 11, {}, 16);
       },
       5},
      {"new command while data is pending",
       [](Chip& c) {
         // The first command is accepted and waits for its data phase; the identical second one is
         // refused for that reason alone.
         c.Command("00c2000110000000");
         return c.Command("00c2000110000000");
       },
       4},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new chip for each case, as a pending phase or an old status would change the next answer.
    Chip chip;
    EXPECT_EQ(c.send(chip), Result::kStall);
    EXPECT_EQ(chip.Status(), c.status);
  }
}

TEST(ChipExtensionUnit, AnotherUnitOrInterfaceStalls) {
  Chip chip;
  // The block itself is a valid one, used again in the identity test below, so the stall comes
  // from unit 5.
  EXPECT_EQ(chip.Request(0x21, 0x01, 10, Hex("00d0000008000000"), 8, nullptr, 5), Result::kStall);
  // Right unit this time, but selector 12 is neither the command control nor the data control.
  EXPECT_EQ(chip.Request(0x21, 0x01, 12, Hex("00d0000008000000"), 8), Result::kStall);
  // Requests that miss the two controls stall without touching the chip's status, unlike the
  // framing errors above.
  EXPECT_EQ(chip.Status(), 0);
}

TEST(ChipExtensionUnit, ClearDropsAPendingPhase) {
  Chip chip;
  ASSERT_EQ(chip.Command("00c2000110000000"), Result::kAck);
  // Status 1 while the read waits for its data phase.
  EXPECT_EQ(chip.Status(), 1);
  ASSERT_EQ(chip.Command("ff00000000000000"), Result::kAck);
  EXPECT_EQ(chip.Status(), 0);
  // After the clear, the data request fails just as it does on a chip that was given no command,
  // with status 3.
  EXPECT_EQ(chip.Request(0xA1, 0x81, 11, {}, 8), Result::kStall);
  EXPECT_EQ(chip.Status(), 3);
}

TEST(ChipExtensionUnit, QualifyAnswersTheVendorIdentity) {
  Chip chip;
  ASSERT_EQ(chip.Command("00d0000008000000"), Result::kAck);
  EXPECT_EQ(chip.Get(8), Bytes(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity)));
  // 0xFE is the status once the data phase has run to its end.
  EXPECT_EQ(chip.Status(), 0xFE);
}

TEST(ChipExtensionUnit, RegistersHoldTheChipIdAndTakeWrites) {
  Chip chip;
  // Bytes 21 fe are address 0xFE21, low byte first, and 02 00 is the count.
  ASSERT_EQ(chip.Command("00c221fe02000000"), Result::kAck);
  EXPECT_EQ(chip.Get(2), (Bytes{tv::kDefaultChipId.reg1, tv::kDefaultChipId.reg2}));
  // A short last piece: three bytes written, padding dropped.
  chip.Model().SetRegister(0x1003, 0x77);
  // Writes three bytes from 0x1000. The 0x77 placed at 0x1003 is a guard: if the five padding
  // zeros were stored as well, it would read 0.
  ASSERT_EQ(chip.Command("0082001003000000"), Result::kAck);
  ASSERT_EQ(chip.Send({0xAA, 0xBB, 0xCC}, 8), Result::kAck);
  EXPECT_EQ(chip.Status(), 0xFE);
  EXPECT_EQ(chip.Model().Register(0x1000), 0xAA);
  EXPECT_EQ(chip.Model().Register(0x1002), 0xCC);
  EXPECT_EQ(chip.Model().Register(0x1003), 0x77);
  // Unknown registers read 0.
  ASSERT_EQ(chip.Command("00c2345602000000"), Result::kAck);
  // Eight bytes are fetched although the command asked for two; the six beyond the count are zero
  // padding.
  EXPECT_EQ(chip.Get(8), Bytes(8, 0));
}

TEST(ChipExtensionUnit, ReadsPadShortPiecesWithZeros) {
  Chip chip;
  for (int i = 0; i < 5; ++i) chip.Model().SetRegister(static_cast<std::uint16_t>(0x200 + i), 0x10 + i);
  ASSERT_EQ(chip.Command("00c2000205000000"), Result::kAck);
  // Five registers hold 0x10 to 0x14, and three zeros fill the piece up to the transfer size.
  EXPECT_EQ(chip.Get(8), Hex("1011121314000000"));
  EXPECT_EQ(chip.Status(), 0xFE);
}

TEST(ChipExtensionUnit, DataControlSizeIsNegotiated) {
  struct Case {
    const char* block;
    // A cap set on the device before it is asked. With 32, a request for 64 settles at 32; without
    // it, 64 is granted.
    std::optional<std::uint16_t> limit;
    // The size is read back low byte first, so "2000" is 32. A request for 4 ends at 8, below
    // which the size does not go.
    const char* len;
  } cases[] = {
      {"0016000040000000", {}, "4000"},
      {"0016000020000000", {}, "2000"},
      {"0016000030000000", {}, "2000"},  // 48: the largest supported size below
      {"0016000040000000", 32, "2000"},
      {"0016000004000000", {}, "0800"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.block);
    Chip chip;
    // Faults are keyed by device name and must be set before the command that negotiates the size.
    if (c.limit) sim::ChipFaults::SetDataControlLimit("c", *c.limit);
    ASSERT_EQ(chip.Command(c.block), Result::kAck);
    Bytes len;
    ASSERT_EQ(chip.Request(0xA1, 0x85, 11, {}, 2, &len), Result::kAck);
    EXPECT_EQ(len, Hex(c.len));
    // The next Chip is also named "c", so a limit left here would apply to it.
    sim::ChipFaults::Clear("c");
  }
}

TEST(ChipExtensionUnit, StatusPiecesCarryIdentityAndVersion) {
  Chip chip;
  ASSERT_EQ(chip.Command("00cd030008000000"), Result::kAck);
  EXPECT_EQ(chip.Get(8), Bytes(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity)));
  ASSERT_EQ(chip.Command("00cd810008000000"), Result::kAck);
  Bytes piece = chip.Get(8);
  // The version starts in the middle of piece 0x81; its last four bytes are the first half, and
  // the other half lies in the next piece.
  EXPECT_EQ(Bytes(piece.begin() + 4, piece.end()),
            Bytes(std::begin(tv::kShippedCodeVersion), std::begin(tv::kShippedCodeVersion) + 4));
}

TEST(ChipMemories, LiveInTheBenchFolderAndProgramAsTheirKind) {
  Chip chip;
  // SPI programming clears bits only; OTP only sets them; EEPROM overwrites.
  struct Case {
    const char* program;
    const char* read;
    const char* first;
    const char* second;
    // Worked on the first byte, F0 then 3C: SPI keeps the common bits, 30; OTP gathers them, FC;
    // EEPROM takes the last value, 3C. This needs fresh SPI bytes of FF and fresh OTP bytes of 00.
    const char* expect;
    sim::MemoryKind kind;
  } cases[] = {
      {"0282100002000000", "02c2100002000000", "f00f", "3cc3", "3003", sim::MemoryKind::kSpi},
      {"0297100002000000", "02d7100002000000", "f00f", "3cc3", "fccf", sim::MemoryKind::kOtp},
      {"028b100002000000", "02cb100002000000", "f00f", "3cc3", "3cc3", sim::MemoryKind::kEeprom8},
      {"0291100002000000", "02d1100002000000", "f00f", "3cc3", "3cc3", sim::MemoryKind::kEeprom16},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.program);
    // Both writes go to the same two bytes with no erase between them, since the second write is
    // what tells the kinds apart.
    for (const char* data : {c.first, c.second}) {
      ASSERT_EQ(chip.Command(c.program), Result::kAck);
      ASSERT_EQ(chip.Send(Hex(data), 2), Result::kAck);
    }
    ASSERT_EQ(chip.Command(c.read), Result::kAck);
    EXPECT_EQ(chip.Get(2), Hex(c.expect));
    // The file is the memory: a new model (the next process) reads the same.
    std::ifstream f(sim::MemoryFile("c", c.kind), std::ios::binary);
    // The same address as the 10 00 in the commands: an offset in the file is an address in the
    // memory.
    f.seekg(0x10);
    // Zeroed so that a failed read compares as 00 00, which no case expects.
    char two[2] = {};
    f.read(two, 2);
    EXPECT_EQ(Bytes(two, two + 2), Hex(c.expect));
  }
}

TEST(ChipMemories, SpiEraseSetsBitsAgain) {
  Chip chip;
  ASSERT_EQ(chip.Command("0282001001000200"), Result::kAck);
  ASSERT_EQ(chip.Send({0x00}, 1), Result::kAck);
  // The erase carries a count of 0 and so has no data phase; the next command can follow at once.
  ASSERT_EQ(chip.Command("0205001000000200"), Result::kAck);
  ASSERT_EQ(chip.Command("02c2001001000200"), Result::kAck);
  // The byte was programmed to 00, and programming cannot set bits, so FF can only come from the
  // erase.
  EXPECT_EQ(chip.Get(1), Bytes{0xFF});
}

}  // namespace
