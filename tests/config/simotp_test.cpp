// The simulated OTP image: code and configuration version blocks, their
// entries in the version table, and the blocks that cannot be laid out.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>
#include <win/console.h>

#include <string>

#include "config/SimulateOtp.h"
#include "support/block_writer.h"

namespace {

using tvtest::BlockWriter;
using tvtest::Bytes;
using tvtest::Fill;

constexpr BYTE kIc = 21;
const Bytes kCache = Fill(100, 0xC0);

// The block's records as a writer of the given kind: header records, then
// the cache when asked, then the configuration records.
BlockWriter Block(BYTE kind, bool cache, bool config) {
  BlockWriter w(0x60, kIc, kind);
  w.HwAp(tv::HwApIdFor(kIc), 0x1060).Eep(0);
  if (cache) w.SmallCache(kCache);
  if (config) w.String(1, "Maker").VidPid(0x2C7D, 0x5E31, 1);
  return w;
}

// Lays the block at offset 0 of a full-size image whose remaining bytes are 0xFF. The block must
// not be longer than the image, since the copy does not grow it.
Bytes Image(const Bytes& block) {
  Bytes image = Fill(simotp::kImageSize, 0xFF);
  std::copy(block.begin(), block.end(), image.begin());
  return image;
}

// Overwrites in place and never grows the image, so later calls win where ranges overlap.
void Put(Bytes& image, size_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at)); }

// The context is built around cfg_, and the builder reports the lengths of the two blocks there,
// where the tests read them back.
class SimulateOtp : public ::testing::Test {
 protected:
  void SetUp() override { cfg_.m_byFwICType = kIc; }
  BlockContext Ctx() { return BlockContext{cfg_, {}, 0x4000, 6}; }
  CMpConfig cfg_;
  win::console::Capture out_;
};

// Splits one block into a code block and a configuration block, both starting with the header
// records. From kind 2 they become kinds 3 and 1; from kind 1 both stay 1.
TEST_F(SimulateOtp, CodeAndConfigurationBecomeTwoVersionBlocks) {
  for (BYTE kind : {2, 1}) {
    SCOPED_TRACE(int(kind));
    Bytes image = Image(Block(kind, true, true).Build());
    ASSERT_TRUE(BuildSimulateOTPImage(Ctx(), image));
    const Bytes code = Block(kind == 2 ? 3 : kind, true, false).Build();
    const Bytes config = Block(kind == 2 ? 1 : kind, false, true).Build();
    Bytes want = Fill(simotp::kImageSize, 0xFF);
    // The table is zeroed first and its entries are written afterwards; the other way round would
    // wipe them.
    Put(want, simotp::kTableStart, Fill(simotp::kTableEnd - simotp::kTableStart, 0));
    Put(want, 0, code);
    Put(want, code.size(), config);
    // The second block's entry: its start, which is the code block's length, then its own length,
    // then 0xAA on the last block. Writing the sizes as one byte after a zero works only while
    // both blocks stay below 256 bytes.
    Put(want, simotp::kEntry14, Bytes{0, static_cast<BYTE>(code.size()), 0, static_cast<BYTE>(config.size()), 0xAA});
    // The first block's entry has start 0 and the code length. It ends in 0x55 because another
    // block follows, where a lone block ends in 0xAA.
    Put(want, simotp::kEntry15, Bytes{0, 0, 0, static_cast<BYTE>(code.size()), 0x55});
    EXPECT_EQ(want, image);
    EXPECT_EQ(code.size(), cfg_.m_dwVDCodeBlockLen);
    EXPECT_EQ(config.size(), cfg_.m_dwVDConfigBlockLen);
  }
  EXPECT_NE(std::string::npos, out_.Text().find("Find descriptor 0x27\n"));
}

// With no cache there is nothing to split off, so a single block at 0 takes entry 15 and entry 14
// stays zero.
TEST_F(SimulateOtp, WithoutCodeTheConfigurationBlockStartsAtZero) {
  const Bytes block = Block(2, false, true).Build();
  Bytes image = Image(block);
  ASSERT_TRUE(BuildSimulateOTPImage(Ctx(), image));
  // The whole block, now of kind 1, keeps its own record count.
  const Bytes config = Block(1, false, true).Build();
  Bytes want = Fill(simotp::kImageSize, 0xFF);
  Put(want, simotp::kTableStart, Fill(simotp::kTableEnd - simotp::kTableStart, 0));
  Put(want, 0, config);
  Put(want, simotp::kEntry15, Bytes{0, 0, 0, static_cast<BYTE>(config.size()), 0xAA});
  EXPECT_EQ(want, image);
  EXPECT_EQ(Bytes(5, 0), Bytes(image.begin() + simotp::kEntry14, image.begin() + simotp::kEntry14 + 5));
}

TEST_F(SimulateOtp, BlocksThatCannotBeLaidOutLeaveTheBufferUntouched) {
  const Bytes good = Block(2, true, true).Build();
  Bytes shortTotal = good;
  // The total sits in bytes 3 and 4, low byte first. The sum is 115: block header, two header
  // records and the cache's data, which leaves out the cache record's own leading bytes and so
  // falls just short.
  shortTotal[3] = 6 + 6 + 3 + 100;  // less than the cache and the header
  shortTotal[4] = 0;
  const struct {
    const char* name;
    Bytes image;
    size_t size;
  } cases[] = {
      {"buffer of 8 KB", Image(good), 0x2000},
      {"no tag", Image(Block(2, true, true).Tag(0x5A).Build()), simotp::kImageSize},
      {"total below cache and header", Image(shortTotal), simotp::kImageSize},
      {"total beyond the buffer", Image(Block(2, true, true).Total(0x7000).Build()), simotp::kImageSize},
      {"no header records", Image(BlockWriter(0x60, kIc, 2).SmallCache(kCache).String(1, "M").Build()), simotp::kImageSize},
      {"cache after a record", Image(Block(2, false, true).SmallCache(kCache).Build()), simotp::kImageSize},
      {"blocks reach the table", Image(Block(2, false, false).SmallCache(Fill(0x3F40, 1)).String(1, "M").Build()),
       simotp::kImageSize},
      {"corrupt", Image(Block(2, true, true).Count(200).Build()), simotp::kImageSize},  // runs into the 0xFF tail
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cuts the image to the row's size; only the first row is shorter than a full image, to test
    // the buffer length on its own.
    Bytes image(c.image.begin(), c.image.begin() + static_cast<std::ptrdiff_t>(c.size));
    const Bytes before = image;
    EXPECT_FALSE(BuildSimulateOTPImage(Ctx(), image));
    // Refusal must come before any write, including the clearing of the table, or the caller would
    // be left with half a layout.
    EXPECT_EQ(before, image);
  }
  EXPECT_NE(std::string::npos, out_.Text().find("Config file corrupted\r\n"));
}

}  // namespace
