// The SPI-flash primitives on the bench: write protection per chip family,
// the busy wait, the erase dispatch, the chunk loops with their progress
// bands and device addresses, the ROM entry.
#include <gtest/gtest.h>
#include <win/console.h>
#include <win/sync.h>

#include <string>

#include "flows/ChipSets.h"
#include "spi_bench.h"

namespace {

using flowtest::SpiBench;
using Kind = sim::SpiEvent::Kind;

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Register writes of the WP# pair, in order, and the status values written.
struct Trace {
  std::vector<std::pair<DWORD, BYTE>> registers;
  std::vector<BYTE> status;
};
// Registers and status values go into separate lists, so the order between the two kinds is lost;
// a test that needs it reads the events themselves.
Trace Split(const std::vector<sim::SpiEvent>& events) {
  Trace t;
  for (const auto& e : events) {
    if (e.kind == Kind::kRegisterWrite) t.registers.push_back({e.address, e.value});
    // A status write that the flash refused is left out, so the list shows what took effect and
    // not what was sent.
    if (e.kind == Kind::kWriteStatus && e.accepted) t.status.push_back(e.value);
  }
  return t;
}

// The id bytes select the family; first and second are the register pair expected for it, and bit
// is the one bit the code may change in them.
struct GroupCase {
  const char* name;
  BYTE b0, b1;
  DWORD first, second;
  BYTE bit;
};
// Family A is reached by two different ids, and the row with b0 0x61 expects the default pair
// although it is named after B. The D row relies on the bench's wiring not being that of the
// variant, which has a test of its own.
const GroupCase kGroups[] = {
    {"default", tv::kDefaultChipId.reg1, tv::kDefaultChipId.reg2, 0xFEA0, 0xFEA6, 0x01},
    {"A by full id", 0x95, 0x20, 0x0404, 0x0406, 0x01},
    {"A by key", tv::kChipIdVQ5.reg1, tv::kChipIdVQ5.reg2, 0x0404, 0x0406, 0x01},
    {"B", tv::kChipIdVQ4.reg1, tv::kChipIdVQ4.reg2, 0x0650, 0x0652, 0x01},
    {"B's excluded b0", 0x61, 0x10, 0xFEA0, 0xFEA6, 0x01},
    {"C", 0x90, 0x10, 0x0505, 0x0507, 0x01},
    {"D, not the variant", tv::kChipIdVQ6.reg1, tv::kChipIdVQ6.reg2, 0x050C, 0x0512, 0x10},
    {"E", tv::kChipIdVQ2.reg1, tv::kChipIdVQ2.reg2, 0xFEC0, 0xFEC6, 0x01},
};

// Both registers start at 0x40, so a write that loses the other bits shows. With bit 0x01, the
// release writes 0x41 to both; protection writes 0x41 to the first and 0x40 to the second. For D,
// whose bit is 0x10, the values are 0x50 and 0x40.
TEST_F(SpiBench, WriteProtectionDrivesEachFamilysPairAndTheStatusRegister) {
  for (const GroupCase& c : kGroups) {
    SCOPED_TRACE(c.name);
    SetChipId(c.b0, c.b1);
    Chip()->SetRegister(static_cast<std::uint16_t>(c.first), 0x40);
    Chip()->SetRegister(static_cast<std::uint16_t>(c.second), 0x40);
    sim::SpiFlash::ClearEvents(name_);
    ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
    Trace off = Split(Events());
    std::vector<std::pair<DWORD, BYTE>> pins = {{c.first, BYTE(0x40 | c.bit)}, {c.second, BYTE(0x40 | c.bit)}};
    // This family is probed first: two writes to 0x051B come before the pair, in both directions.
    if (c.first == 0x050C) pins.insert(pins.begin(), {{0x051B, 0x29}, {0x051B, 0x15}});
    EXPECT_EQ(pins, off.registers);
    EXPECT_EQ(std::vector<BYTE>{0x00}, off.status) << "the flash took the release";

    // Released: the flash programs.
    const BYTE zero[1] = {};
    ASSERT_TRUE(ZvCam_SPI_SF_Write(flow_.m_dwDevHandle, 0x200, 1, zero, 0, nullptr, nullptr));
    EXPECT_EQ(std::vector<BYTE>{0x00}, Flash(0x200, 1));
    // Puts the cell back to 0xFF. Otherwise it would still hold 0x00 from the write above, and the
    // check of the protected array at the end of the round could not tell a refused write from an
    // accepted one.
    SetFlash(0x200, {0xFF});

    sim::SpiFlash::ClearEvents(name_);
    ASSERT_EQ(1, flow_.MP_SPIWriteProtectOn());
    Trace on = Split(Events());
    pins = {{c.first, BYTE(0x40 | c.bit)}, {c.second, 0x40}};
    if (c.first == 0x050C) pins.insert(pins.begin(), {{0x051B, 0x29}, {0x051B, 0x15}});
    EXPECT_EQ(pins, on.registers);
    EXPECT_EQ(std::vector<BYTE>{0x8C}, on.status);
    // Protected: the status register no longer takes a release.
    ASSERT_TRUE(ZvCam_SPI_SF_WriteSr(flow_.m_dwDevHandle, 0x00, 0));
    EXPECT_FALSE(Events({Kind::kWriteStatus}).back().accepted);
    // The next family starts from the power-on protection.
    ASSERT_TRUE(ZvCam_SPI_SF_Write(flow_.m_dwDevHandle, 0x200, 1, zero, 0, nullptr, nullptr));
    EXPECT_EQ(std::vector<BYTE>{0xFF}, Flash(0x200, 1)) << "protected array";
  }
}

// On this wiring the release runs in two passes. The first sets bit 0x80 in 0x050A and 0x0510 and
// its status write is refused; the second sets bit 0x10 in 0x050C and 0x0512 and its status write
// is taken. Protection only probes and reports success.
TEST_F(SpiBench, TheVariantReleasesTwoLinesAndHasNoProtectState) {
  SetChipId(tv::kChipIdVQ6.reg1, tv::kChipIdVQ6.reg2);
  Configure([](sim::SpiFlashSettings& s) { s.variantWiring = true; });
  ASSERT_EQ(1, flow_.MP_SPIWriteProtectOn()) << "the part is left as it was";
  // Protection sends no status write on this wiring, so the test writes the protected value
  // itself; the release below then starts from a protected part.
  ASSERT_TRUE(ZvCam_SPI_SF_WriteSr(flow_.m_dwDevHandle, sim::spi::kProtectedStatus, 0));
  sim::SpiFlash::ClearEvents(name_);
  ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
  Trace off = Split(Events());
  const std::vector<std::pair<DWORD, BYTE>> pins = {{0x051B, 0x29}, {0x051B, 0x15}, {0x050A, 0x80},
                                                    {0x0510, 0x80}, {0x050C, 0x10}, {0x0512, 0x10}};
  EXPECT_EQ(pins, off.registers);
  const auto writes = Events({Kind::kWriteStatus});
  ASSERT_EQ(2u, writes.size()) << "one status write per pass";
  EXPECT_FALSE(writes[0].accepted) << "one line high is not enough";
  EXPECT_TRUE(writes[1].accepted);

  sim::SpiFlash::ClearEvents(name_);
  ASSERT_EQ(1, flow_.MP_SPIWriteProtectOn());
  const std::vector<std::pair<DWORD, BYTE>> probe = {{0x051B, 0x29}, {0x051B, 0x15}};
  EXPECT_EQ(probe, Split(Events()).registers) << "only the probe";
  EXPECT_TRUE(Events({Kind::kWriteStatus}).empty());
  // The last register read of the call is the one at 0x050F, and no pin or status write follows
  // from it.
  EXPECT_EQ(0x050Fu, Events({Kind::kRegisterRead}).back().address);
}

// With 20 busy polls the first read and 19 repeats see the bit set and the twentieth repeat sees
// it clear, so the call succeeds after 20 waits. With 21, the first read and all 20 repeats are
// busy: again 20 waits, but now a time-out.
TEST_F(SpiBench, TheBusyWaitIsOneReadAndAtMostTwentyMore) {
  const struct {
    std::uint32_t busyPolls;
    int result;
    size_t waits;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {20, 1, 20}, {21, 0, 20}};
  for (const auto& c : cases) {
    Configure([&](sim::SpiFlashSettings& s) { s.busyPollsAfterWriteSr = c.busyPolls; });
    win::console::Capture out;
    EXPECT_EQ(c.result, flow_.MP_SPIWriteProtectOff()) << c.busyPolls;
    EXPECT_EQ(c.waits, Count(out.Text(), "Waiting for SPI_SF_WriteSr\n")) << c.busyPolls;
    EXPECT_EQ(c.result ? 0u : 1u, Count(out.Text(), "Waiting Time Out\n")) << c.busyPolls;
  }
}

TEST_F(SpiBench, AStuckBusyBitFailsBothDirectionsAfterAboutASecond) {
  Configure([](sim::SpiFlashSettings& s) { s.busyStuck = true; });
  {
    // The inner block ends this capture before the next one begins, so the lines of the two
    // directions are counted apart.
    win::console::Capture out;
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(0, flow_.MP_SPIWriteProtectOff());
    // 20 waits in at least 1000 ms come to 50 ms or more for each.
    EXPECT_GE(GetTickCount() - t0, 1000u);
    EXPECT_EQ(20u, Count(out.Text(), "Waiting for SPI_SF_WriteSr\n"));
    EXPECT_NE(std::string::npos, out.Text().find("Waiting Time Out\nWaiting for failed\n"));
  }
  win::console::Capture out;
  EXPECT_EQ(0, flow_.MP_SPIWriteProtectOn());
  // Protection gives up with the failure line alone; the time-out line belongs to the release.
  EXPECT_EQ(0u, Count(out.Text(), "Waiting Time Out"));
  EXPECT_EQ(1u, Count(out.Text(), "Waiting for failed\n"));
}

// A zero handle has to be noticed before the first request, not by a request that fails, so the
// event log must stay empty as well.
TEST_F(SpiBench, WithoutADeviceNothingIsSent) {
  flow_.m_dwDevHandle = 0;
  EXPECT_EQ(0, flow_.MP_SPIWriteProtectOff());
  EXPECT_EQ(0, flow_.MP_SPIWriteProtectOn());
  EXPECT_EQ(0, flow_.MP_SPIWriteTag());
  EXPECT_TRUE(Events().empty());
}

// An empty erases list means that no erase may reach the flash; minMs is the least time the call
// must take, which shows the pauses between tries.
struct EraseCase {
  const char* name;
  BYTE chipErase, ic;
  DWORD len;
  BYTE reg0409;
  int result;
  std::vector<std::pair<Kind, DWORD>> erases;  // kind, address
  DWORD minMs;
};

// For type 26 the length is both the start and the amount: 0x20000 gives two blocks of 0x10000, at
// 0x20000 and 0x30000. A length of 0x8000 gives no block at all, which counts as a failed try, so
// three tries pass before the call returns 0. The chip-erase flag overrides the IC type, as the
// row with type 23 shows.
TEST_F(SpiBench, EraseDispatchByIcType) {
  const EraseCase cases[] = {
      {"other IC: chip", 0, 0, 0x10000, 0, 1, {{Kind::kEraseChip, 0}}, 0},
      {"flag set: chip", 1, 23, 0x10000, 0, 1, {{Kind::kEraseChip, 0}}, 0},
      {"23: the block behind the ROM", 0, 23, 0x10000, 0, 1, {{Kind::kEraseBlock, 0x10000}}, 0},
      {"26: blocks from the length on", 0, 26, 0x20000, 0, 1,
       {{Kind::kEraseBlock, 0x20000}, {Kind::kEraseBlock, 0x30000}}, 0},
      {"26 below one block: 3 tries", 0, 26, 0x8000, 0, 0, {}, 3 * 128},
      {"30, bit 7: block 0", 0, 30, 0x10000, 0x80, 1, {{Kind::kEraseBlock, 0}}, 0},
      {"30, bit 7 clear: chip", 0, 30, 0x10000, 0x00, 1, {{Kind::kEraseChip, 0}}, 0},
  };
  for (const EraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseICType(c.ic);
    // Only the two rows of type 30 depend on this register: bit 7 set erases block 0, bit 7 clear
    // erases the chip.
    Chip()->SetRegister(0x0409, c.reg0409);
    ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
    sim::SpiFlash::ClearEvents(name_);
    const DWORD t0 = GetTickCount();
    EXPECT_EQ(c.result, flow_.MP_EraseSPIFlash(c.chipErase, c.len));
    EXPECT_GE(GetTickCount() - t0, c.minMs);
    std::vector<std::pair<Kind, DWORD>> got;
    for (const auto& e : Events({Kind::kEraseChip, Kind::kEraseBlock})) got.push_back({e.kind, e.address});
    EXPECT_EQ(c.erases, got);
    const auto posts = Posts();
    ASSERT_GE(posts.size(), 2u);
    // Earlier rounds are still in the list, so only its end is checked. The progress of 5 is
    // posted after a failed erase too, as in the row with three tries.
    EXPECT_EQ(WM_MP_PROGRESS, posts.back().message);
    EXPECT_EQ(5u, posts.back().wParam);
  }
}

TEST_F(SpiBench, AFailingEraseIsTriedThreeTimesAStopEndsTheTries) {
  sim::ChipFault f;
  f.request = sim::ChipFault::Request::kCommand;
  f.opcode = 0x04;
  // Two faults use up the first two tries, so the third is the first to reach the flash. A refused
  // try leaves no erase event, hence the count of one.
  f.count = 2;
  f.status = sim::xu::kHardwareError;
  sim::ChipFaults::Add(name_, f);
  ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
  EXPECT_EQ(1, flow_.MP_EraseSPIFlash(1, 0)) << "the third try";
  EXPECT_EQ(1u, Events({Kind::kEraseChip}).size());

  SetConfigInt(cfg::kSection, "EraseCommandTime", 300);
  // The stop is set before the call, so not even the first try is made.
  dlg_.SetStopFlag(1);
  sim::SpiFlash::ClearEvents(name_);
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(0, flow_.MP_EraseSPIFlash(1, 0));
  EXPECT_GE(GetTickCount() - t0, 300u) << "the command time is slept also after a stop";
  EXPECT_TRUE(Events({Kind::kEraseChip}).empty());
  // The list holds the posts of both calls: the stopped one posts the same phase and the same
  // progress as the one that succeeded.
  EXPECT_EQ(std::vector<WPARAM>({spiid::kErasing, 5, spiid::kErasing, 5}),
            [&] {
              std::vector<WPARAM> v;
              for (const auto& p : Posts()) v.push_back(p.wParam);
              return v;
            }());
}

// The band begins at 35 and is 30 wide. After 4096 of 10000 bytes that gives 35 + 12 = 47, after
// 8192 it gives 35 + 24 = 59, and at the end 65; fractions are dropped.
TEST_F(SpiBench, WriteChunksAndTheirProgress) {
  std::vector<BYTE> image(10000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 7);
  ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
  ASSERT_EQ(1, flow_.MP_SPIWriteImage(image.data(), static_cast<DWORD>(image.size())));
  EXPECT_EQ(image, Flash(0, 10000));
  EXPECT_EQ(std::vector<WPARAM>({47, 59, 65}), PostedOf(WM_MP_PROGRESS));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kDownload}), PostedOf(WM_MP_STATUS));
  // Nothing to write counts as failure, even with a valid buffer.
  EXPECT_EQ(0, flow_.MP_SPIWriteImage(image.data(), 0));
}

// Types 23 and 26 place the image behind an area as long as the image itself. Marks in its first
// and last byte show both ends: for 0x20000 bytes on type 26 they lie at 0x20000 and 0x3FFFF.
TEST_F(SpiBench, DeviceAddressByIcType) {
  const struct {
    BYTE ic;
    DWORD len, at;
  } cases[] = {{0, 0x10000, 0}, {23, 0x10000, 0x10000}, {26, 0x20000, 0x20000}};
  for (const auto& c : cases) {
    UseICType(c.ic);
    std::vector<BYTE> image(c.len, 0xFF);
    image[0] = 0x5A;
    image[c.len - 1] = 0xA5;
    ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
    // The flag asks for the whole chip, so the marks of the previous round are gone wherever they
    // were; the length plays no part.
    ASSERT_EQ(1, flow_.MP_EraseSPIFlash(1, 0));
    ASSERT_EQ(1, flow_.MP_SPIWriteImage(image.data(), c.len)) << int(c.ic);
    EXPECT_EQ(std::vector<BYTE>{0x5A}, Flash(c.at, 1)) << int(c.ic);
    EXPECT_EQ(std::vector<BYTE>{0xA5}, Flash(c.at + c.len - 1, 1)) << int(c.ic);
    std::vector<BYTE> back(image.begin(), image.end());
    ASSERT_EQ(1, flow_.MP_SPIVerifyRead(back.data(), c.len));
    EXPECT_EQ(image, back);
    std::vector<BYTE> plain(4096);
    ASSERT_EQ(1, flow_.MP_SPIReadImage(plain.data(), 4096));
    // The verify read follows the IC type's address, the plain read does not. So the mark 0x5A is
    // seen here only for type 0; for 23 and 26 address 0 is still erased.
    EXPECT_EQ(c.at == 0 ? 0x5A : 0xFF, plain[0]) << "the plain read starts at 0";
  }
}

// For type 0 one chunk of 4096 is read at the start of each 16K. The dirty byte at 0x4001 lies in
// the chunk read at 0x4000 and is found; the one at 0x5001 lies just behind it and is missed. For
// 23 and 26, 0x15001 is offset 0x5001 behind the length of 0x10000 and is found, so these types
// don't skip that chunk.
TEST_F(SpiBench, BlankCheckSamplesOneChunkIn16KOutside23And26) {
  const struct {
    BYTE ic;
    DWORD dirty;
    int result;
  } cases[] = {{0, 0x4001, 0}, {0, 0x5001, 1}, {23, 0x15001, 0}, {26, 0x15001, 0}};
  for (const auto& c : cases) {
    UseICType(c.ic);
    // Removes the dirty byte of the round before, which would otherwise decide this one too.
    Chip()->Memory(sim::MemoryKind::kSpi).Fill(0, 0x40000, 0xFF);
    SetFlash(c.dirty, {0x7F});
    sim::SpiFlash::ClearEvents(name_);
    std::vector<BYTE> buf(0x10000, 0);
    EXPECT_EQ(c.result, flow_.MP_CheckSPIFlashEmpty(buf.data(), 0x10000)) << int(c.ic) << " " << c.dirty;
    std::vector<DWORD> reads;
    for (const auto& e : Events({Kind::kRead})) reads.push_back(e.address);
    if (c.ic == 0) {
      EXPECT_EQ(std::vector<DWORD>({0x0000, 0x4000, 0x8000, 0xC000}), reads);
    }
  }
  std::vector<BYTE> none(1);
  // A check of no bytes does not count as blank.
  EXPECT_EQ(0, flow_.MP_CheckSPIFlashEmpty(none.data(), 0));
}

// The image has 0xFF from 0x1000 to 0x1FFF. A verify that skipped blank chunks would miss the
// stray 0x00 at 0x1800; four reads for 0x4000 bytes show that no chunk is left out.
TEST_F(SpiBench, VerifyReadsEveryChunkAlsoWhereTheImageIsBlank) {
  std::vector<BYTE> image(0x4000, 0x11);
  std::fill(image.begin() + 0x1000, image.begin() + 0x2000, 0xFF);
  ASSERT_EQ(1, flow_.MP_SPIWriteProtectOff());
  ASSERT_EQ(1, flow_.MP_EraseSPIFlash(1, 0));
  ASSERT_EQ(1, flow_.MP_SPIWriteImage(image.data(), 0x4000));
  SetFlash(0x1800, {0x00});  // an erase that missed a cell where the image is blank
  sim::SpiFlash::ClearEvents(name_);
  // The buffer starts as a copy of the image, so a difference afterwards can only come from what
  // was read out of the flash.
  std::vector<BYTE> back = image;
  ASSERT_EQ(1, flow_.MP_SPIVerifyRead(back.data(), 0x4000));
  EXPECT_EQ(4u, Events({Kind::kRead}).size());
  EXPECT_NE(image, back) << "the compare sees it";
}

// The flag is set before the loops start, so each of the four must end with 0 before its first
// chunk: no read, no program and no progress.
TEST_F(SpiBench, ChunkLoopsStopBeforeTheNextChunk) {
  std::vector<BYTE> buf(0x3000, 0xFF);
  dlg_.SetStopFlag(1);
  EXPECT_EQ(0, flow_.MP_SPIWriteImage(buf.data(), 0x3000));
  EXPECT_EQ(0, flow_.MP_SPIVerifyRead(buf.data(), 0x3000));
  EXPECT_EQ(0, flow_.MP_SPIReadImage(buf.data(), 0x3000));
  EXPECT_EQ(0, flow_.MP_CheckSPIFlashEmpty(buf.data(), 0x3000));
  EXPECT_TRUE(Events({Kind::kRead, Kind::kProgram}).empty());
  EXPECT_TRUE(PostedOf(WM_MP_PROGRESS).empty());
}

// Two chunks put each loop at the middle and the end of its band. The plain read goes from 10 to
// 90 and posts 50 and 90, the blank check from 5 to 35 and posts 20 and 35, the verify from 65 to
// 95 and posts 80 and 95.
TEST_F(SpiBench, ProgressBandsOfTheLoops) {
  std::vector<BYTE> buf(0x2000, 0xFF);
  ASSERT_EQ(1, flow_.MP_SPIReadImage(buf.data(), 0x2000));
  ASSERT_EQ(1, flow_.MP_CheckSPIFlashEmpty(buf.data(), 0x2000));
  ASSERT_EQ(1, flow_.MP_SPIVerifyRead(buf.data(), 0x2000));
  EXPECT_EQ(std::vector<WPARAM>({50, 90, 20, 35, 80, 95}), PostedOf(WM_MP_PROGRESS));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kRead, spiid::kCheckEmpty, spiid::kVerify}), PostedOf(WM_MP_STATUS));
}

}  // namespace
