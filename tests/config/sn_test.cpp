// Writing the serial number into an image by rebuilding its block: the
// record each writer takes, the length limit, "SN Function", the markers, the
// download length, and refusals that leave the image untouched.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>
#include <win/console.h>

#include <string>

#include "config/SerialNumber.h"
#include "config/Settings.h"
#include "support/block_writer.h"

namespace {

using tvtest::BlockWriter;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;
using tvtest::operator+;

// The area covers 4096 bytes from 0xF000 and so ends exactly at 0x10000, the end of a 64 KB image.
// An image even one byte shorter does not hold it.
constexpr BlockLayout kVQ3{0xF000, tv::kTagAddress, 4096, true};
constexpr BlockLayout kAtStart{0, 0, 0x1000, false};

// Bytes outside the block are 0xFF, so comparing whole images also catches writes beyond the
// block. The block has to fit between at and the end.
Bytes Place(size_t size, size_t at, const Bytes& block) {
  Bytes image = Fill(size, 0xFF);
  std::copy(block.begin(), block.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
  return image;
}

BlockWriter SpiWriter(const std::string& manu, const std::string& sn) {
  BlockWriter w(0x55, 21);
  w.HwAp(tv::HwApIdFor(21), 0x1060).Eep(0).ForceUpdate(0).String(1, manu).String(3, sn).VidPid(0x2C7D, 0x5E31, 1);
  // A record's first byte counts the whole record, itself included: 0x11 is 17, the number of
  // bytes given here.
  w.Raw(Hex("11 41 01 00 80 04 00 03 02 01 81 00 7F 00 00 00 00"));
  return w;
}
// A 64 KB SPI image as the SN writers leave it: tag at 0xEFFE, marker 0x55.
Bytes SpiImage(const std::string& manu, const std::string& sn) {
  Bytes image = Place(0x10000, 0xF000, SpiWriter(manu, sn).Build());
  // Puts the page number on each 256-byte page below the block, for example 0x12 at 0x1200, so
  // code that was moved or erased would be noticed.
  for (size_t i = 0; i < 0xF000; i += 0x100) image[i] = static_cast<BYTE>(i >> 8);  // code stays as it was
  image[0xEFFE] = 0x55;
  image[0xEFFF] = 0xAA;
  return image;
}

enum class Writer { ByDescriptor, ByAddress };
// The two writers differ in the string record they replace: the descriptor writer takes type 1,
// the address writer type 3. The tests run both through this one call.
bool Save(Writer w, const BlockContext& ctx, Bytes& image, const std::string& sn) {
  const CString text(sn.c_str());
  return w == Writer::ByDescriptor ? SaveSNByDescriptor(ctx, image, text) : SaveSNByAddress(ctx, image, text);
}

// With the globals reset there is no configuration object, so "SN Function" has no stored value
// unless a test calls SetSnFunction first.
class SerialNumber : public ::testing::Test {
 protected:
  void SetUp() override { ResetConfigGlobals(); }
  void TearDown() override { ResetConfigGlobals(); }
  BlockContext Ctx(const BlockLayout& layout) { return BlockContext{cfg_, layout, 0x10000, 6}; }
  static void SetSnFunction(int value) {
    g_pConfigFile = new CIniFile(CString());
    ASSERT_TRUE(SetConfigInt(cfg::kSection, cfg::kSnFunction.key, value));
  }
  CMpConfig cfg_;
  win::console::Capture out_;
};

TEST_F(SerialNumber, EachWriterRebuildsItsRecordAndNothingElse) {
  // These lie on either side of the limit. 48 characters make a string descriptor of 50 bytes, the
  // length printed on the console, and 49 must be refused.
  const std::string s48(48, 'S'), s49(49, 'S');
  const struct {
    Writer w;
    std::string sn;
    bool ok;
  } cases[] = {{Writer::ByDescriptor, "AB12", true}, {Writer::ByDescriptor, s48, true}, {Writer::ByDescriptor, s49, false},
               {Writer::ByAddress, "AB12", true},    {Writer::ByAddress, s48, true},    {Writer::ByAddress, s49, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sn.size());
    const Bytes before = SpiImage("Maker", "SN0001");
    Bytes image = before;
    ASSERT_EQ(c.ok, Save(c.w, Ctx(kVQ3), image, c.sn));
    if (!c.ok) {
      EXPECT_EQ(before, image);
      continue;
    }
    const bool byDesc = c.w == Writer::ByDescriptor;
    // The expected image is built from scratch with the new string instead of being patched, so
    // the records that shift behind a longer string and the block's own header are compared too.
    const Bytes want = SpiImage(byDesc ? c.sn : "Maker", byDesc ? "SN0001" : c.sn);
    EXPECT_EQ(want, image);
  }
  const std::string text = out_.Text();
  EXPECT_NE(std::string::npos, text.find("|----- DescType length: 50\n |-----string length: 48\n"));
  EXPECT_NE(std::string::npos, text.find("SetString failed\r\n"));
  EXPECT_NE(std::string::npos, text.find("|----- DownLoad length: 65536\n"));
}

TEST_F(SerialNumber, ALongestSerialNumberMakesA52ByteRecord) {
  Bytes image = SpiImage("Maker", "SN0001");
  ASSERT_TRUE(SaveSNByAddress(Ctx(kVQ3), image, CString(std::string(48, '7').c_str())));
  // Adds up to 0xF000 + 27, the start of the serial number record. The manufacturer takes 4 bytes
  // plus the 5 letters of "Maker", and by the same rule 48 digits give the 52 expected below.
  const size_t at = 0xF000 + 6 + 6 + 3 + 3 + (4 + 5);  // header, HW AP, EEP, force update, manufacturer
  EXPECT_EQ(52, image[at]);
  EXPECT_EQ(3, image[at + 1]);
  EXPECT_EQ(50, image[at + 2]);
}

TEST_F(SerialNumber, ABlockWithoutTheRecordGetsANewOneLast) {
  const struct {
    Writer w;
    BYTE type;
  } cases[] = {{Writer::ByDescriptor, 1}, {Writer::ByAddress, 3}};
  for (const auto& c : cases) {
    const auto base = [] { return BlockWriter(0x55, 21).HwAp(tv::HwApIdFor(21), 0x1060).Eep(0).VidPid(1, 2, 3); };
    Bytes image = Place(0x10000, 0xF000, base().Build());
    ASSERT_TRUE(Save(c.w, Ctx(kVQ3), image, "NEW9"));
    // The missing string is appended behind the last record instead of being put where SpiWriter
    // has it. The source image has no markers before the block, so here the save itself must add
    // 0x55 and 0xAA.
    Bytes want = Place(0x10000, 0xF000, base().String(c.type, "NEW9").Build());
    want[0xEFFE] = 0x55;
    want[0xEFFF] = 0xAA;
    EXPECT_EQ(want, image) << int(c.type);
    // Starts from a new image, because the first one now contains the record. The limit of 48 has
    // to hold when a record is added as well as when one is replaced.
    Bytes again = Place(0x10000, 0xF000, base().Build());
    EXPECT_FALSE(Save(c.w, Ctx(kVQ3), again, std::string(49, 'x')));
  }
  EXPECT_NE(std::string::npos, out_.Text().find("|----- SN length: 6\n |-----string length: 4\n"));
  EXPECT_NE(std::string::npos, out_.Text().find("set serial number string failed\r\n"));
}

// The prefix takes one of the 48 places: 47 characters plus 0x07 just fit, while 48 plus the
// prefix make 49 and are refused.
TEST_F(SerialNumber, SnFunctionPrefixes07AndTheLimitCountsIt) {
  SetSnFunction(1);
  Bytes image = SpiImage("Maker", "SN0001");
  ASSERT_TRUE(SaveSNByAddress(Ctx(kVQ3), image, CString(std::string(47, 'A').c_str())));
  // The prefix is a literal of its own because a hex escape takes in as many hex digits as follow,
  // and the A behind it is one.
  EXPECT_EQ(SpiImage("Maker", "\x07" + std::string(47, 'A')), image);
  Bytes longer = SpiImage("Maker", "SN0001");
  EXPECT_FALSE(SaveSNByAddress(Ctx(kVQ3), longer, CString(std::string(48, 'A').c_str())));
  // The descriptor writer never prefixes.
  Bytes byDesc = SpiImage("Maker", "SN0001");
  ASSERT_TRUE(SaveSNByDescriptor(Ctx(kVQ3), byDesc, L"AB"));
  EXPECT_EQ(SpiImage("AB", "SN0001"), byDesc);
}

// The block begins at offset 0, so there is no room before it for the two marker bytes. The image
// must match the rebuilt block with 0xFF behind it and nothing else.
TEST_F(SerialNumber, BlockAtTheStartGetsNoMarkers) {
  const auto block = [](const char* sn) {
    return BlockWriter(0x60, 21, 2).HwAp(tv::HwApIdFor(21), 0x1060).Eep(0).String(3, sn).Build();
  };
  Bytes image = Place(0x1000, 0, block("OLD"));
  ASSERT_TRUE(SaveSNByAddress(Ctx(kAtStart), image, L"NEWER"));
  EXPECT_EQ(Place(0x1000, 0, block("NEWER")), image);
}

TEST_F(SerialNumber, DownloadLengthIsTheRebuiltBlockAndCodeForTheDescriptorWriterOnly) {
  const auto block = [](const char* manu) {
    return BlockWriter(0x55, 21).HwAp(tv::HwApIdFor(21), 0x1060).Eep(0).String(1, manu).CodeInfo(Fill(100, 0xC3)).Build();
  };
  Bytes image = Place(0x10000, 0xF000, block("M"));
  // An arbitrary earlier value that shows whether a writer assigns the length. The address writer
  // must leave it alone; the descriptor writer replaces it with the size of the rebuilt block,
  // code record included.
  cfg_.m_wDownloadLen = 0x1234;
  ASSERT_TRUE(SaveSNByAddress(Ctx(kVQ3), image, L"SN"));
  EXPECT_EQ(0x1234, cfg_.m_wDownloadLen);
  // The first save has already changed the image, so the second writer gets a new one.
  image = Place(0x10000, 0xF000, block("M"));
  ASSERT_TRUE(SaveSNByDescriptor(Ctx(kVQ3), image, L"MAKER2"));
  const Bytes want = block("MAKER2");
  EXPECT_EQ(want.size(), cfg_.m_wDownloadLen);
  EXPECT_EQ(want, Bytes(image.begin() + 0xF000, image.begin() + 0xF000 + static_cast<std::ptrdiff_t>(want.size())));
}

// Records that the writer does not interpret must come through a rebuild unchanged and in their
// old order, including those behind the serial number, which move when its length changes from one
// to two characters.
TEST_F(SerialNumber, RecordsUnknownToTheIcTypeAreCarriedByteForByte) {
  const auto block = [](const char* sn) {
    return BlockWriter(0x55, 25)
        .HwAp(tv::HwApIdFor(25), 0x1234)
        .Eep(1)
        .BankCopy(0x5A)
        .ForceUpdate(0x10)
        .Raw(Hex("07 40 01 02 03 04 05"))
        .String(3, sn)
        .Raw(Hex("05 99 AA BB CC"))
        .Raw(Hex("03 2F 00"))
        .Build();
  };
  Bytes image = Place(0x10000, 0xF000, block("A"));
  ASSERT_TRUE(SaveSNByAddress(Ctx(kVQ3), image, L"B2"));
  Bytes want = Place(0x10000, 0xF000, block("B2"));
  want[0xEFFE] = 0x55;
  want[0xEFFF] = 0xAA;
  EXPECT_EQ(want, image);
}

TEST_F(SerialNumber, RefusedImagesAreLeftUntouched) {
  const Bytes good = SpiWriter("Maker", "SN0001").Build();
  // An unreadable record inside the block's length would be dropped.
  const Bytes badString = BlockWriter(0x55, 21).String(3, "SN").Raw(Hex("04 01 FF 03")).VidPid(1, 2, 3).Build();
  // The count ends before it: the read stops at it, the records behind it would go.
  const Bytes uncounted = BlockWriter(0x55, 21).String(3, "SN").Raw(Hex("04 01 FF 03")).VidPid(1, 2, 3).Count(1).Build();
  const Bytes noTag = SpiWriter("Maker", "SN0001").Tag(0x5A).Build();
  const struct {
    const char* name;
    BlockLayout layout;
    size_t size;
    Bytes block;
    const char* print;
  } cases[] = {
      {"image shorter than the area", kVQ3, 0xFFFF, good, nullptr},
      {"tag beyond the image", {0x100, 0x2000, 0x1000, false}, 0x1100, good, nullptr},
      {"area offset overflows", {0xFFFFFFF0u, 0, 0x100, false}, 0x10000, good, nullptr},
      {"no tag at ConfigAddress", kVQ3, 0x10000, noTag, nullptr},
      {"record dropped", kVQ3, 0x10000, badString, "Config file corrupted\r\n"},
      {"uncounted records dropped", kVQ3, 0x10000, uncounted, "Config file corrupted\r\n"},
      {"area too small", {0xF000, tv::kTagAddress, 0x80, true}, 0x10000, good, "GetConfigData failed\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    out_.Clear();
    const Bytes before = Place(c.size, std::min<size_t>(c.layout.dwConfigAddress, 0xF000), c.block);
    for (Writer w : {Writer::ByDescriptor, Writer::ByAddress}) {
      Bytes image = before;
      cfg_.m_wDownloadLen = 7;
      EXPECT_FALSE(Save(w, Ctx(c.layout), image, "SN"));
      EXPECT_EQ(before, image);
      EXPECT_EQ(7, cfg_.m_wDownloadLen);
    }
    if (c.print) {
      EXPECT_NE(std::string::npos, out_.Text().find(c.print)) << out_.Text();
    }
  }
}

TEST_F(SerialNumber, CorruptBlockIsReportedOnTheConsole) {
  // The last record runs past the image while the count says it is there.
  const Bytes block = BlockWriter(0x55, 21).String(1, "M").Record(0x3E, Fill(60)).Build();
  // The block loses its last 20 bytes and is placed so that the rest ends exactly at 0x1000. The
  // cut falls inside the 60 data bytes of the last record.
  const size_t at = 0x1000 - (block.size() - 20);
  Bytes image = Place(0x1000, at, Bytes(block.begin(), block.end() - 20));
  const Bytes before = image;
  // The area given reaches just to the end of the image, so the layout itself fits and the refusal
  // has to come from reading the records.
  EXPECT_FALSE(SaveSNByDescriptor(Ctx({static_cast<DWORD>(at), 0, 0x1000 - static_cast<DWORD>(at), false}), image, L"X"));
  EXPECT_EQ(before, image);
  EXPECT_NE(std::string::npos, out_.Text().find("Config file corrupted\r\n"));
}

// Counterpart to the dropped record that is refused: what lies beyond the block's stated length is
// not part of it, so leaving it out is no loss and the save succeeds.
TEST_F(SerialNumber, RecordsPastTheBlockLengthMayBeLeftOut) {
  // The count names one record more than the length holds; the one after it is not carried.
  const Bytes block = BlockWriter(0x55, 21).String(3, "OLD").Count(2).Build() + Hex("04 3E 00 00");
  Bytes image = Place(0x1000, 0, block);
  ASSERT_TRUE(SaveSNByAddress(Ctx(kAtStart), image, L"NEW"));
  // The rebuilt block opens with a HW AP record although the source had none, so the rebuild
  // supplies it.
  EXPECT_EQ(Place(0x1000, 0, BlockWriter(0x55, 21).HwAp(tv::HwApIdFor(21), 0x1060).String(3, "NEW").Build()), image);
}

}  // namespace
