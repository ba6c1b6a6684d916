// Locating the configuration block in an image, the memory type, and what the
// parse takes from the block: IC type, texts, configuration area, flags.
#include <afx/msgbox.h>
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <tv/vendor_constants.h>
#include <win/console.h>
#include <win/resources.h>

#include <string>

#include "config/ConfigLocate.h"
#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "support/block_writer.h"

namespace {

using tvtest::BlockWriter;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;

// Each test places a built block in an erased image, describes the chip by a layout and lets the
// locate, collect or cache routine look for it. The routines try the layout's offset and in some
// cases the start of the image, then write what they parse into the configuration object that the
// context carries. The memory type is a process-wide value that a parsed header overwrites and
// that also steers where VQ3 blocks are looked for, so tests set it before a call. Console output
// and message boxes are captured because they are part of the checked result.
constexpr BlockLayout kVQ3{0xF000, tv::kTagAddress, 4096, true};
constexpr BlockLayout kVQ1{0xAE00, tv::kTagAddress, 512, false};
constexpr BlockLayout kAtStart{0, 0, 4096, false};

// The filler is 0xFF, the erased state, so nothing outside the block can pass for a header. The
// block must fit between the offset and the end of the image, as the copy does not check it.
Bytes Place(size_t size, size_t at, const Bytes& block) {
  Bytes image = Fill(size, 0xFF);
  std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

// A 64 KB SPI image of the VQ3 family with every text record.
Bytes SpiBlock() {
  // The raw record begins with its own length and type: 0x11 is its 17 bytes and 0x41 is the type
  // that the parse reports on the console.
  return BlockWriter(0x55, 21)
      .HwAp(tv::HwApIdFor(21), 0x1060)
      .Eep(0)
      .ForceUpdate(0)
      .String(1, "Maker")
      .String(2, "Product")
      .String(3, "SN0001")
      .VidPid(0x2C7D, 0x5E31, 0x00AB)
      .String(7, "IAD text")
      .Raw(Hex("11 41 01 00 80 04 00 03 02 01 81 00 7F 00 00 00 00"))
      .Build();
}
Bytes SpiImage() {
  Bytes image = Place(0x10000, 0xF000, SpiBlock());
  const BYTE version[] = {0x11, 0x22, 0x33, 0x44, 0x55};  // at 0x1003..0x1007
  std::copy(std::begin(version), std::end(version), image.begin() + 0x1003);
  // These two bytes end at 0xEFFF, directly below the block at 0xF000.
  image[0xEFFE] = 0x55;
  image[0xEFFF] = 0xAA;
  return image;
}

Bytes I2SBlock() {
  // The records carry no product text, serial number or VID/PID, so this block shows the parse
  // with only a maker text and two raw records.
  return BlockWriter(0x55, 17)
      .HwAp(tv::HwApIdFor(17), 0x1060)
      .Eep(0)
      .String(1, "Codec maker")
      .Raw(Hex("0A 09 11 02 02 02 02 02 02 08"))
      .Raw(Hex("06 0B 00 02 02 02"))
      .Build();
}

// Block at the start whose small-cache record ends at 0x123, total 0x2A0.
Bytes CacheAtStartBlock() {
  // The cache payload is 291 - 15 - 8 = 268 bytes, which makes its record end at 0x123. The two
  // fillers add 190 and 191 bytes with their two-byte heads, and 291 + 381 is 672, or 0x2A0.
  return BlockWriter(0x55, 21)
      .HwAp(tv::HwApIdFor(21), 0x1060)
      .Eep(0)
      .SmallCache(Fill(0x123 - 15 - 8, 0x3C))
      .Record(0x3E, Fill(188))
      .Record(0x3E, Fill(189))
      .Build();
}

// The memory type outlives the test, so it is zeroed on both sides; the other members are new for
// each test.
class Locate : public ::testing::Test {
 protected:
  void SetUp() override { g_nMemoryType = 0; }
  void TearDown() override { g_nMemoryType = 0; }
  // The context works on the fixture's cfg_, so tests read the results there. The default mode of
  // 6 makes ParseFileData take the full locate.
  BlockContext Ctx(const BlockLayout& layout, DWORD romSize = 0x10000, int customizeUI = 6) {
    return BlockContext{cfg_, layout, romSize, customizeUI};
  }
  CMpConfig cfg_;
  win::console::Capture out_;
  platform::msgbox::Script boxes_;
};

TEST_F(Locate, MemoryKindGivesMemoryTypeAndUnknownKindsLeaveIt) {
  // The last two kinds are unknown and keep the preset 3. The function returns 1 for them as well,
  // so its result does not tell whether the kind was known.
  const struct {
    BYTE kind;
    int want;
  } cases[] = {{0x11, 2}, {0x12, 3}, {0x30, 0}, {0x55, 0}, {0x61, 0}, {0x40, 4}, {0x60, 6}, {0x00, 3}, {0xFF, 3}};
  for (const auto& c : cases) {
    g_nMemoryType = 3;
    CDescGlobal h;
    h.m_byMemoryKind = c.kind;
    EXPECT_EQ(1, SetMemoryTypeFromHeader(h));
    EXPECT_EQ(c.want, g_nMemoryType.load()) << int(c.kind);
  }
}

TEST_F(Locate, BlankImageHasNoBlockAndKeepsTheTexts) {
  const Bytes image = Fill(0x10000, 0xFF);
  cfg_.m_strFwManufacturer = L"before";
  cfg_.m_byFwICType = 3;
  EXPECT_FALSE(LocateConfigBlock(Ctx(kVQ3), image));
  // Both locates reset the IC type to 0xFF when they find nothing, while the maker text from an
  // earlier parse stays. A filled text is therefore no proof of a located block.
  EXPECT_EQ(0xFF, cfg_.m_byFwICType);
  cfg_.m_byFwICType = 3;
  EXPECT_FALSE(LocateConfigBlockSimple(Ctx(kVQ3), image));
  EXPECT_EQ(0xFF, cfg_.m_byFwICType);
  EXPECT_EQ(L"before", cfg_.m_strFwManufacturer);
  EXPECT_EQ(0, CollectDescriptors(Ctx(kVQ3), image));
  EXPECT_FALSE(CollectCodecDescriptors(Ctx(kVQ3), image));
  DWORD end = 7;
  EXPECT_EQ(0, FindSmallCacheEnd(Ctx(kVQ3), image, end));
  // The cache search writes 0 to its output on failure instead of leaving the caller's 7.
  EXPECT_EQ(0u, end);
  // An absent block is an ordinary result; the box is kept for blocks that begin well and then
  // break off.
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(Locate, SpiImageGivesItsBlockTextsAndArea) {
  // The memory type starts at 3 so that the 0 below proves that the header's kind 0x55 set it.
  g_nMemoryType = 3;
  const Bytes image = SpiImage();
  ASSERT_EQ(std::optional<size_t>(0xF000), LocateConfigBlock(Ctx(kVQ3), image));
  EXPECT_EQ(21, cfg_.m_byFwICType);
  EXPECT_EQ(0, g_nMemoryType.load());
  EXPECT_EQ(0u, cfg_.m_dwBlockAtStart);
  EXPECT_EQ(0xF000u, cfg_.m_dwConfigAreaOffset);
  EXPECT_EQ(0x1000u, cfg_.m_dwConfigAreaLength);
  EXPECT_EQ(L"Maker", cfg_.m_strFwManufacturer);
  EXPECT_EQ(L"SN0001", cfg_.m_strFwSerialNumber);
  EXPECT_EQ(L"IAD text", cfg_.m_strFwIAD);
  EXPECT_EQ(L"VID_2C7D&PID_5E31", cfg_.m_strFwVidPid);
  // The third id is four lower-case digits, unlike the upper-case VID and PID text.
  EXPECT_EQ(L"00ab", cfg_.m_strFwThirdId);
  EXPECT_EQ(L"0x1133225544", cfg_.m_strFwVersion);  // bytes 1003, 1005, 1004, 1007, 1006
  EXPECT_EQ(SpiBlock().size(), cfg_.m_wDownloadLen);
  for (const char* type : {"0x01", "0x02", "0x03", "0x04", "0x07", "0x41"})
    EXPECT_NE(std::string::npos, out_.Text().find(std::string("Find descriptor ") + type + "\n")) << type;
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(Locate, ResultFollowsTheImageSizeAndTheConfigAddress) {
  // The returned offset is not always where the block lies. VQ1's block at 0xAE00 gives 0xF000 in
  // a 64 KB image but 0xAE00 in one of 0xB000 bytes, and a block found at the start of a 64 KB
  // image also gives 0xF000. m_dwBlockAtStart tells the last case apart.
  const struct {
    const char* name;
    BlockLayout layout;
    size_t size, at;
    Bytes block;
    std::optional<size_t> want;
    DWORD areaOffset, areaLength, atStart;
  } cases[] = {
      {"VQ1 64 KB", kVQ1, 0x10000, 0xAE00, I2SBlock(), 0xF000, 0xA000, 0x1000, 0},
      {"VQ1 short image", kVQ1, 0xB000, 0xAE00, I2SBlock(), 0xAE00, 0xA000, 0x1000, 0},
      {"cache at start", kAtStart, 0x1000, 0, CacheAtStartBlock(), 0x123, 0x120, 0x1B0, 1},
      {"fallback to start, small", kVQ3, 0x8000, 0, I2SBlock(), 0, 0, 0, 1},
      {"fallback to start, 64 KB", kVQ3, 0x10000, 0, I2SBlock(), 0xF000, 0, 0, 1},
      {"image below the offset", kVQ3, 0x4000, 0, I2SBlock(), 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_ = CMpConfig();
    const Bytes image = Place(c.size, c.at, c.block);
    EXPECT_EQ(c.want, LocateConfigBlock(Ctx(c.layout), image));
    // The IC type sits in the upper five bits of the third header byte: type 17 is stored as 0x88.
    EXPECT_EQ(c.block[2] >> 3, cfg_.m_byFwICType);
    EXPECT_EQ(c.atStart, cfg_.m_dwBlockAtStart);
    // A length of 0 in the table marks rows where the configuration area is not checked.
    if (c.areaLength) {
      EXPECT_EQ(c.areaOffset, cfg_.m_dwConfigAreaOffset);
      EXPECT_EQ(c.areaLength, cfg_.m_dwConfigAreaLength);
    }
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(Locate, VQ3WithA16KRomLooksAtTheStart) {
  const Bytes image = Place(0x4000, 0, CacheAtStartBlock());
  // With a 16 KB ROM the offset 0xF000 does not exist, so the search goes to the start and the
  // result is the end of the small-cache record.
  EXPECT_EQ(std::optional<size_t>(0x123), LocateConfigBlock(Ctx(kVQ3, 0x4000), image));
  DWORD end = 0;
  EXPECT_EQ(1, FindSmallCacheEnd(Ctx(kVQ3, 0x4000), image, end));
  EXPECT_EQ(0x123u, end);
}

TEST_F(Locate, CollectOffsetForVQ3DependsOnSizeAndMemoryType) {
  // A block at 0 and another at 0xF000 with different makers show which was read.
  Bytes image = Place(0x10000, 0, BlockWriter(0x60, 21).String(1, "start").Build());
  const Bytes high = BlockWriter(0x55, 21).String(1, "high").Build();
  std::copy(high.begin(), high.end(), image.begin() + 0xF000);
  // VQ3 is read at 0xF000 unless the memory type is 6 or the image is too short to reach that far.
  const struct {
    int memType;
    size_t size;
    const wchar_t* want;
  } cases[] = {{0, 0x10000, L"high"}, {6, 0x10000, L"start"}, {0, 0x4000, L"start"}, {2, 0x10000, L"high"}};
  for (const auto& c : cases) {
    // The type is set again on each pass because the parse replaces it with the kind of the block
    // it read.
    g_nMemoryType = c.memType;
    const std::span<const BYTE> s(image.data(), c.size);
    EXPECT_EQ(1, CollectDescriptors(Ctx(kVQ3), s));
    EXPECT_EQ(c.want, cfg_.m_strFwManufacturer) << c.memType << " " << c.size;
  }
}

TEST_F(Locate, CodecCollectReadsOnlyItsOwnOffset) {
  const Bytes image = Place(0x10000, 0, BlockWriter(0x12, 21).String(1, "x").Build());
  EXPECT_FALSE(CollectCodecDescriptors(Ctx(kVQ1), image));  // 0xF000 holds no block; no fall-back
  g_nMemoryType = 6;
  EXPECT_TRUE(CollectCodecDescriptors(Ctx(kVQ3), image));  // VQ3 and OTP: the start
  // The block's kind 0x12 overwrites the 6 that led the search to the start. A second call would
  // therefore not look in the same place unless the type is set again.
  EXPECT_EQ(3, g_nMemoryType.load());
}

TEST_F(Locate, CorruptBlockShowsTheBoxAndFails) {
  // The last record runs past the end of the image while records remain counted.
  Bytes block = BlockWriter(0x55, 21).String(1, "Maker").Record(0x3E, Fill(40)).Build();
  // The block loses its last 10 bytes and is placed so that the cut falls on the end of the image.
  // The header still counts the full length, so the walk runs out of bytes inside the last record.
  const Bytes image = Place(0x10000, 0x10000 - (block.size() - 10), Bytes(block.begin(), block.end() - 10));
  const BlockLayout at{static_cast<DWORD>(0x10000 - (block.size() - 10)), 0, 512, false};
  EXPECT_EQ(0, CollectDescriptors(Ctx(at), image));
  ASSERT_EQ(1u, boxes_.Shown().size());
  EXPECT_EQ(L"Config file corrupted", boxes_.Shown()[0].text);
  EXPECT_EQ(static_cast<UINT>(MB_OK), boxes_.Shown()[0].type & 0xF);
  DWORD end = 0;
  EXPECT_EQ(0, FindSmallCacheEnd(Ctx(at), image, end));
  // The count is still the one box from CollectDescriptors: the cache search meets the same broken
  // block and reports it by its result only.
  EXPECT_EQ(1u, boxes_.Shown().size());  // no box from the cache search
}

// A block whose header promises records it does not hold is no block to
// write: each locate road refuses it after the collects' boxes.
TEST_F(Locate, CorruptBlockIsNotLocated) {
  const Bytes good = SpiBlock();
  const Bytes whole = SpiImage();
  Bytes zeroLength = good;
  zeroLength[6 + 6] = 0;  // the record after the HW AP record
  Bytes oneLength = good;
  oneLength[6 + 6] = 1;
  const struct {
    const char* name;
    BlockLayout layout;
    Bytes image;
  } cases[] = {
      {"cut inside the block", kVQ3, Bytes(whole.begin(), whole.begin() + 0xF010)},
      {"record of length 0", kVQ3, Place(0x10000, 0xF000, zeroLength)},
      {"record of length 1", kVQ3, Place(0x10000, 0xF000, oneLength)},
      {"count 255", kVQ3, Place(0x10000, 0xF000, BlockWriter(0x55, 21).HwAp(tv::HwApIdFor(21), 0x1060).Eep(0).Count(255).Build())},
      {"at the start", kAtStart, Place(0x1000, 0, zeroLength)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cfg_ = CMpConfig();
    const size_t shown = boxes_.Shown().size();
    EXPECT_FALSE(LocateConfigBlock(Ctx(c.layout), c.image));
    EXPECT_GT(boxes_.Shown().size(), shown);
    cfg_.m_vecFileImage = c.image;
    EXPECT_FALSE(ParseFileData(Ctx(c.layout)));
    cfg_.m_vecBuiltinImage = c.image;
    EXPECT_FALSE(ParseBuiltinData(Ctx(c.layout)));
  }
}

TEST_F(Locate, HeaderFlagsAreTakenEvenWithoutTheTag) {
  // The second row has no valid tag, so the locate fails and yet the flags are set; a flag alone
  // does not mean that a block was found. Flag 3 follows bit 0x40 of the force byte: 0x50 and 0x40
  // set it, 0x10 does not.
  const struct {
    BYTE tag, bank, force;
    DWORD f1, f2, f3;
  } cases[] = {{0xA5, 0x5A, 0x50, 1, 1, 1}, {0x00, 0x5A, 0x10, 1, 1, 0}, {0xA5, 0x00, 0x40, 0, 0, 1}};
  for (const auto& c : cases) {
    cfg_ = CMpConfig();
    const Bytes block =
        BlockWriter(0x55, 25).Tag(c.tag).HwAp(tv::HwApIdFor(25), 0x1060).Eep(0).BankCopy(c.bank).ForceUpdate(c.force).Build();
    const Bytes image = Place(0x10000, 0xF000, block);
    EXPECT_EQ(c.tag == 0xA5, LocateConfigBlock(Ctx(kVQ3), image).has_value());
    EXPECT_EQ(c.f1, cfg_.m_dwFlags[1]);
    EXPECT_EQ(c.f2, cfg_.m_dwFlags[2]);
    EXPECT_EQ(c.f3, cfg_.m_dwFlags[3]);
  }
}

TEST_F(Locate, SimpleLocateReadsNothingElse) {
  const Bytes image = Place(0xB000, 0xAE00, I2SBlock());
  EXPECT_EQ(std::optional<size_t>(0xAE00), LocateConfigBlockSimple(Ctx(kVQ1), image));
  // This image ends below 0xAE00, which is what sends the search to the start.
  EXPECT_EQ(std::optional<size_t>(0), LocateConfigBlockSimple(Ctx(kVQ1), Place(0x4000, 0, I2SBlock())));
  // Above the offset without a tag there is no fall-back to the start.
  EXPECT_FALSE(LocateConfigBlockSimple(Ctx(kVQ1), Place(0xB000, 0, I2SBlock())));
  // Even after a successful search the IC type is 0xFF, so a caller that needs it must use the
  // full locate.
  EXPECT_EQ(0xFF, cfg_.m_byFwICType);
  EXPECT_TRUE(cfg_.m_strFwManufacturer.IsEmpty());
  EXPECT_TRUE(out_.Text().empty());
}

TEST_F(Locate, ParseFileDataChoosesTheLocateByFrontEndMode) {
  cfg_.m_vecFileImage = Place(0xB000, 0xAE00, I2SBlock());
  // Mode 0 takes the simple locate, which stores the offset and leaves the texts empty; mode 6
  // below parses the same image in full.
  EXPECT_TRUE(ParseFileData(Ctx(kVQ1, 0x10000, 0)));
  EXPECT_EQ(std::optional<size_t>(0xAE00), cfg_.m_optFileBlockOffset);
  EXPECT_TRUE(cfg_.m_strFwManufacturer.IsEmpty());
  EXPECT_TRUE(ParseFileData(Ctx(kVQ1, 0x10000, 6)));
  EXPECT_EQ(L"Codec maker", cfg_.m_strFwManufacturer);
  EXPECT_EQ(17, cfg_.m_byFwICType);
  cfg_.m_vecFileImage = Fill(0x100, 0xFF);
  EXPECT_FALSE(ParseFileData(Ctx(kVQ1)));
  // A failed parse empties the offset left by the two successful ones, so it cannot be applied to
  // the new image.
  EXPECT_FALSE(cfg_.m_optFileBlockOffset);
  cfg_.m_vecBuiltinImage = SpiImage();
  EXPECT_TRUE(ParseBuiltinData(Ctx(kVQ3, 0x10000, 0)));
  EXPECT_EQ(std::optional<size_t>(0xF000), cfg_.m_optBuiltinBlockOffset);
}

TEST_F(Locate, LayoutComesFromTheCurrentIcTypeIni) {
  DeleteICTypeTables();
  // With no table the layout has address 0, which a caller cannot tell from a block placed at the
  // start.
  EXPECT_EQ(0u, ReadBlockLayout().dwConfigAddress);
  for (const auto& row : tv::kChipRows) {
    // A new table for each row keeps the keys of the previous chip's text from mixing with this
    // one.
    CICTypeIni* t = ResetICTypeTable();
    ASSERT_TRUE(t->LoadIniResource(row.iniId));
    const BlockLayout l = ReadBlockLayout();
    EXPECT_EQ(row.configAddress, l.dwConfigAddress) << row.chip;
    EXPECT_EQ(row.configSize, l.dwConfigSize) << row.chip;
    EXPECT_EQ(tv::kTagAddress, l.dwTagAddress) << row.chip;
    // Every built-in text but VQ1's names the VQ3 chip.
    EXPECT_EQ(std::string(row.chip) != "VQ1", l.bVQ3) << row.chip;
  }
  DeleteICTypeTables();
}

TEST_F(Locate, EveryBuiltinImageLocatesWithMemoryTypeZero) {
  for (const auto& row : tv::kChipRows) {
    SCOPED_TRACE(row.chip);
    HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(row.imageId), L"BINARY");
    ASSERT_NE(nullptr, r);
    const std::span<const BYTE> image(static_cast<const BYTE*>(LockResource(LoadResource(nullptr, r))),
                                      SizeofResource(nullptr, r));
    cfg_ = CMpConfig();
    g_nMemoryType = 3;
    ASSERT_TRUE(ResetICTypeTable()->LoadIniResource(row.iniId));
    // The layout comes from the current table, so it has to be read after the chip's text is
    // loaded.
    const BlockContext ctx = Ctx(ReadBlockLayout(), static_cast<DWORD>(image.size()));
    // An image shorter than 64 KB gives its chip's own address and a longer one gives 0xF000, the
    // same rule as in the size table above.
    EXPECT_EQ(std::optional<size_t>(image.size() < 0x10000 ? row.configAddress : 0xF000), LocateConfigBlock(ctx, image));
    EXPECT_EQ(row.icType, cfg_.m_byFwICType);
    EXPECT_EQ(0, g_nMemoryType.load());
    EXPECT_EQ(tv::kBuiltinManufacturer, std::string(CStringToString(cfg_.m_strFwManufacturer)));
  }
  // This fixture does not delete tables in its TearDown, so the test drops the last chip's table
  // itself.
  DeleteICTypeTables();
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
