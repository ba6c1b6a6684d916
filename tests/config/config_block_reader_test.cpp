// Reading a configuration block: the global header, the header records and
// the record walk, on blocks made by the test-side writer.
#include "config/ConfigBlock.h"
#include "config/descriptors/DescCode.h"
#include "config/descriptors/DescDummy.h"
#include "config/descriptors/DescString.h"
#include "support/block_writer.h"

#include <gtest/gtest.h>

#include <typeinfo>

using tvtest::BlockWriter;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;
using tvtest::operator+;

namespace {

// Loads blocks made by BlockWriter into a CConfigBlock and checks what it reports. Load keeps a
// bounded copy and returns the global header, ParseHeader takes off the leading header records and
// moves the cursor behind them, and WalkDescriptors hands the remaining records to a handler until
// the data ends, the handler returns false or a record cannot be read. WalkAll collects the
// delivered types, so that most tests can compare one list and one end state.
constexpr BYTE kSpi = 0x55;

// How a walk ended, with the types of the delivered records in their order.
struct Walked {
  WalkResult result;
  std::vector<BYTE> types;
};

// A walk that stalls shows as a stopped walk, not as a hung test.
Walked WalkAll(CConfigBlock& block) {
  Walked w;
  w.result = block.WalkDescriptors([&](CDescriptor& d) {
    w.types.push_back(d.Type());
    return w.types.size() < 10000;
  });
  return w;
}

// B1: every header record, then two ordinary records.
Bytes FullHeaderBlock() {
  return BlockWriter(kSpi, 21)
      .HwAp(HwApIdForIcType(21), 0x1060)
      .Eep(1)
      .ForceUpdate(0x40)
      .String(DT_STRING_MANU, "Maker")
      .VidPid(0x1111, 0x2222, 0x0003)
      .Build();
}

}  // namespace

TEST(ConfigBlockReader, GlobalHeaderFieldsAndByteLayout) {
  const Bytes bytes = FullHeaderBlock();
  // The third byte holds two fields: IC type 21 * 8 plus block kind 1 is 0xA9.
  ASSERT_EQ(Hex("55 A5 A9"), Bytes(bytes.begin(), bytes.begin() + 3));
  CConfigBlock block;
  const CDescGlobal* h = block.Load(bytes);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(0x55, h->m_byMemoryKind);
  EXPECT_EQ(0xA5, h->m_byTag);
  EXPECT_EQ(1, h->m_byBlockKind);
  EXPECT_EQ(21u, h->m_dwICType);
  EXPECT_EQ(bytes.size(), h->m_wTotalLength);
}

TEST(ConfigBlockReader, HeaderRecordsAreTakenOnceAndSecondCallMatches) {
  CConfigBlock block;
  block.Load(FullHeaderBlock());
  // The second pass guards against taking the header records off again: the count must stay at 5 -
  // 3 = 2 and the cursor at 6 + 6 + 3 + 3 = 18.
  for (int call = 0; call < 2; ++call) {
    const CDescGlobal* h = block.ParseHeader();
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(2, h->m_byCount) << "call " << call;  // 5 records, 3 of them header records
    EXPECT_EQ(0x1060, block.HwApVersion());
    EXPECT_TRUE(block.HasEEPInfo());
    EXPECT_EQ(1, block.EEPInfo());
    EXPECT_TRUE(block.HasForceUpdate());
    EXPECT_EQ(0x40, block.ForceUpdate());
    EXPECT_EQ(6u + 6 + 3 + 3, block.CursorOffset());
  }
  const Walked w = WalkAll(block);
  EXPECT_EQ(WalkEnd::Done, w.result.end);
  EXPECT_EQ((std::vector<BYTE>{DT_STRING_MANU, DT_VIDPID}), w.types);
}

TEST(ConfigBlockReader, BlockWithoutHeaderRecordsKeepsCursorAndCount) {
  CConfigBlock block;
  block.Load(BlockWriter(kSpi, 21).String(DT_STRING_SN, "1").Build());
  const CDescGlobal* h = block.ParseHeader();
  EXPECT_EQ(6u, block.CursorOffset());
  EXPECT_EQ(1, h->m_byCount);
  // A version of 0 is what a block without the HW AP record reports; the two optional records have
  // their own presence flags instead.
  EXPECT_EQ(0, block.HwApVersion());
  EXPECT_FALSE(block.HasEEPInfo());
  EXPECT_FALSE(block.HasForceUpdate());
}

// Header records stand in a fixed order; one out of order is an ordinary record,
// also on the second ParseHeader. The bank-copy record exists for IC 25 and 26 only.
TEST(ConfigBlockReader, HeaderRecordsOnlyInTheirPlace) {
  // The expected order is HW AP, EEP, bank copy, force update. An EEP record behind force update
  // has missed its place and is walked as type 8. For IC 21 the bank copy record (20) ends the
  // header part, so the force update record (21) behind it becomes ordinary as well. The last case
  // has two data bytes where an EEP record has one, so its type alone is not enough.
  struct Case {
    const char* name;
    Bytes block;
    bool eep, bankCopy, forceUpdate;
    std::vector<BYTE> walked;
  } cases[] = {
      {"EEP after FU", BlockWriter(kSpi, 21).HwAp(1, 2).ForceUpdate(0x10).Eep(1).Build(), false, false, true, {8}},
      {"bank copy IC 25", BlockWriter(kSpi, 25).Eep(1).BankCopy(0x5A).ForceUpdate(0x40).Build(), true, true, true, {}},
      {"bank copy IC 21", BlockWriter(kSpi, 21).Eep(1).BankCopy(0x5A).ForceUpdate(0x40).Build(), true, false, false,
       {20, 21}},
      {"header-typed record of the wrong length", BlockWriter(kSpi, 21).Record(8, {1, 2}).Build(), false, false,
       false, {8}},
  };
  for (const Case& c : cases) {
    CConfigBlock block;
    block.Load(c.block);
    block.ParseHeader();
    // The cursor may now stand on a record with a header type, such as the late EEP; a second call
    // that went on from there would wrongly take it.
    block.ParseHeader();
    EXPECT_EQ(c.eep, !!block.HasEEPInfo()) << c.name;
    EXPECT_EQ(c.bankCopy, !!block.HasBankCopy()) << c.name;
    EXPECT_EQ(c.forceUpdate, !!block.HasForceUpdate()) << c.name;
    if (c.bankCopy) {
      EXPECT_EQ(0x5A, block.BankCopy()) << c.name;
    }
    const Walked w = WalkAll(block);
    EXPECT_EQ(WalkEnd::Done, w.result.end) << c.name;
    EXPECT_EQ(c.walked, w.types) << c.name;
  }
}

TEST(ConfigBlockReader, TagIsTheCallersToJudge) {
  CConfigBlock block;
  // Load accepts a wrong tag and the records can still be walked, so a caller has to compare
  // m_byTag before relying on the contents. This walk also runs without ParseHeader and starts
  // right behind the global header.
  const CDescGlobal* h = block.Load(BlockWriter(kSpi, 21).Tag(0x00).String(DT_STRING_MANU, "x").Build());
  EXPECT_EQ(0x00, h->m_byTag);
  EXPECT_EQ((std::vector<BYTE>{DT_STRING_MANU}), WalkAll(block).types);
}

TEST(ConfigBlockReader, NothingLoadedOrTooShortForAHeader) {
  CConfigBlock unloaded;
  EXPECT_EQ(nullptr, unloaded.ParseHeader());
  EXPECT_EQ(nullptr, unloaded.NextDescriptor());
  EXPECT_EQ(0, unloaded.SkipDescriptor());
  const Bytes head = Hex("55 A5 A9 20 00");
  // The global header takes 6 bytes, so the lengths 0 to 5 are all too short. Load still returns a
  // header, but its tag is not 0xA5 even when that byte was in the input, so the caller's tag
  // check turns such data down.
  for (size_t n = 0; n <= head.size(); ++n) {
    CConfigBlock block;
    const CDescGlobal* h = block.Load(std::span(head).first(n));
    ASSERT_NE(nullptr, h) << n;
    EXPECT_NE(0xA5, h->m_byTag) << n;
    EXPECT_EQ(WalkEnd::Done, WalkAll(block).result.end) << n;
  }
}

TEST(ConfigBlockReader, LoadCopiesAtMostTwoMegabytes) {
  Bytes big = BlockWriter(kSpi, 21).String(DT_STRING_MANU, "x").Build();
  big.resize(0x300000, 0xFF);
  CConfigBlock block;
  block.Load(big);
  // Of the 3 MB passed in, the first 2 MB are kept and the rest is dropped without an error. The
  // walk is bounded by this size, not by that of the caller's buffer.
  EXPECT_EQ(0x200000u, block.LoadedSize());
}

// Where the walk ends: at the total length or the loaded size; the count only
// says whether an unreadable record is an error.
TEST(ConfigBlockReader, WalkEndRules) {
  const Bytes twoStrings = BlockWriter(kSpi, 21).String(1, "ab").String(2, "cd").Build();  // 6 + 6 + 6
  // The field loaded cuts the input short while the header keeps its total, which separates the
  // two limits.
  struct Case {
    const char* name;
    Bytes block;
    size_t loaded;
    WalkEnd end;
    std::vector<BYTE> walked;
    int skipped;
  } cases[] = {
      {"count right", twoStrings, twoStrings.size(), WalkEnd::Done, {1, 2}, 0},
      {"count low: records up to the total still come",
       BlockWriter(kSpi, 21).Count(1).String(1, "ab").String(2, "cd").Build(), twoStrings.size(), WalkEnd::Done,
       {1, 2}, 0},
      {"count high, nothing after the total", BlockWriter(kSpi, 21).Count(3).String(1, "ab").String(2, "cd").Build(),
       twoStrings.size(), WalkEnd::Corrupt, {1, 2}, 0},
      {"record crossing the total is returned",
       BlockWriter(kSpi, 21).Total(14).String(1, "ab").String(2, "cd").Build(), twoStrings.size(), WalkEnd::Done,
       {1, 2}, 0},
      {"record crossing the loaded size", twoStrings, twoStrings.size() - 1, WalkEnd::Corrupt, {1}, 0},
      {"record crossing the loaded size, not counted", BlockWriter(kSpi, 21).Count(1).String(1, "ab").String(2, "cd").Build(),
       twoStrings.size() - 1, WalkEnd::Done, {1}, 0},
  };
  // With a total of 14 the second string starts at 12, still below it, and is delivered although
  // it ends at 18. With 17 bytes loaded the same string cannot be read: that is Corrupt when the
  // count promises two records, but Done when it says one, because that one has already come. A
  // count of 3 with two records present is Corrupt for the same reason.
  for (const Case& c : cases) {
    CConfigBlock block;
    block.Load(std::span(c.block).first(c.loaded));
    block.ParseHeader();
    const Walked w = WalkAll(block);
    EXPECT_EQ(c.end, w.result.end) << c.name;
    EXPECT_EQ(c.walked, w.types) << c.name;
    EXPECT_EQ(c.skipped, w.result.nSkipped) << c.name;
  }
}

// Records that cannot move the cursor, or whose header is cut off, end the
// walk as corrupt instead of stalling it or reading past the data.
TEST(ConfigBlockReader, UnreadableRecordsEndTheWalk) {
  // The first four tails state a length that does not even cover the record's own header; the last
  // two stop before the header is complete.
  struct Case {
    const char* name;
    Bytes tail;
  } cases[] = {
      {"length 0", Hex("00 01 00 00")},
      {"length 1", Hex("01 05 00 00")},
      {"extended, length 0", Hex("FF E7 00 00 00 00 00 00")},
      {"extended, length 3", Hex("FF E7 03 00 00 00 00 00")},
      {"one byte left", Hex("03")},
      {"extended header cut after 3 bytes", Hex("FF E7 10")},
  };
  for (const Case& c : cases) {
    CConfigBlock block;
    // The total of 0xFFFF keeps the walk from ending at the total before it reaches the bad tail,
    // and the string in front shows that good records are still delivered.
    const Bytes bytes = BlockWriter(kSpi, 21).String(1, "ab").Raw(c.tail).Total(0xFFFF).Build();
    block.Load(bytes);
    block.ParseHeader();
    const Walked w = WalkAll(block);
    EXPECT_EQ(WalkEnd::Corrupt, w.result.end) << c.name;
    EXPECT_EQ((std::vector<BYTE>{1}), w.types) << c.name;
  }
}

TEST(ConfigBlockReader, CodeInfoTakesItsCodeFromAfterTheRecords) {
  const Bytes code = Hex("C0 DE 00 01 02 03 04");
  CConfigBlock block;
  // The code record stands between two strings, yet its code lies behind all three records, at 6 +
  // 3 * 6 = 24. Code taken from right behind its own record would be the second string.
  block.Load(BlockWriter(kSpi, 21).String(1, "ab").CodeInfo(code).String(2, "cd").Build());
  block.ParseHeader();
  std::vector<Bytes> codes;
  const WalkResult r = block.WalkDescriptors([&](CDescriptor& d) {
    // The bytes are copied inside the handler, so the checks after the walk do not depend on how
    // long the descriptor lives.
    if (auto* info = dynamic_cast<CDescCodeInfo*>(&d)) codes.emplace_back(info->Code().begin(), info->Code().end());
    return true;
  });
  EXPECT_EQ(WalkEnd::Done, r.end);
  ASSERT_EQ(1u, codes.size());
  EXPECT_EQ(code, codes[0]);
  EXPECT_EQ(code, Bytes(block.Code().begin(), block.Code().end()));
}

TEST(ConfigBlockReader, SmallCacheDataAndDummyUnderOtherIcTypes) {
  const Bytes data = Hex("01 02 03 04 05");
  // IC 21 and 24 get a decoded small cache record whose data also becomes the block's code. For IC
  // 25 the same bytes come as a CDescDummy, and the block has no code.
  for (BYTE ic : {21, 24, 25}) {
    const Bytes bytes = BlockWriter(kSpi, ic).SmallCache(data).String(1, "ab").Build();
    CConfigBlock block;
    block.Load(bytes);
    block.ParseHeader();
    std::vector<const std::type_info*> kinds;
    const WalkResult r = block.WalkDescriptors([&](CDescriptor& d) {
      // Keeping the address is fine, since type_info objects live until the program ends.
      kinds.push_back(&typeid(d));
      if (auto* cache = dynamic_cast<CDescSmallCachecode*>(&d)) {
        EXPECT_TRUE(cache->HasData());
        EXPECT_EQ(data, Bytes(cache->Data().begin(), cache->Data().end()));
      }
      if (auto* dummy = dynamic_cast<CDescDummy*>(&d); dummy && d.Type() == DT_SMALL_CACHE_CODE) {
        // The raw view covers the whole record, 8 bytes of header and 5 of data, starting behind
        // the 6-byte global header.
        EXPECT_EQ(Bytes(bytes.begin() + 6, bytes.begin() + 6 + 13), Bytes(dummy->Raw().begin(), dummy->Raw().end()));
      }
      return true;
    });
    EXPECT_EQ(WalkEnd::Done, r.end) << int(ic);
    ASSERT_EQ(2u, kinds.size()) << int(ic);
    EXPECT_EQ(ic == 25 ? typeid(CDescDummy) : typeid(CDescSmallCachecode), *kinds[0]) << int(ic);
    EXPECT_EQ(typeid(CDescStringManu), *kinds[1]) << int(ic);
    EXPECT_EQ(ic == 25 ? Bytes{} : data, Bytes(block.Code().begin(), block.Code().end())) << int(ic);
  }
}

TEST(ConfigBlockReader, SmallCacheOfMoreThan8KB) {
  const Bytes data = Fill(9000, 0x5C);
  CConfigBlock block;
  block.Load(BlockWriter(kSpi, 21).SmallCache(data).Build());
  block.ParseHeader();
  size_t got = 0;
  EXPECT_EQ(WalkEnd::Done, block.WalkDescriptors([&](CDescriptor& d) {
    // The cast to a reference throws if the record comes as another type, which fails the test
    // instead of leaving got at 0 without a cause.
    got = dynamic_cast<CDescSmallCachecode&>(d).Data().size();
    return true;
  }).end);
  EXPECT_EQ(data.size(), got);
}

// Code and data that their records place outside the loaded bytes make the
// record unreadable; the walk steps over it.
TEST(ConfigBlockReader, CodeOutsideTheLoadedBytesIsRefused) {
  // The offsets of 0xF0 lie far behind these small blocks, and a length of 0xFFFF runs past the
  // end even from offset 6. In the last case the data would start at 6 + 8 = 14 with 3 bytes, but
  // the record has only 10 bytes, 2 of them data, so the third would belong to the next record.
  struct Case {
    const char* name;
    Bytes record;
  } cases[] = {
      {"code info past the end", Hex("06 0F F0 00 10 00")},
      {"code info length past the end", Hex("06 0F 06 00 FF FF")},
      {"small cache data offset past the end", Hex("FF E7 0A 00 F0 00 02 00 AA BB")},
      {"small cache data longer than its record", Hex("FF E7 0A 00 0E 00 03 00 AA BB")},
  };
  for (const Case& c : cases) {
    CConfigBlock block;
    block.Load(BlockWriter(kSpi, 21).Raw(c.record).String(1, "ab").Build());
    block.ParseHeader();
    const Walked w = WalkAll(block);
    EXPECT_EQ(WalkEnd::Done, w.result.end) << c.name;
    // The record's own length is still good, so the walk can step over it, count it as skipped and
    // deliver the string behind it. This is not a corrupt end, unlike a bad record length.
    EXPECT_EQ(1, w.result.nSkipped) << c.name;
    EXPECT_EQ((std::vector<BYTE>{1}), w.types) << c.name;
    EXPECT_TRUE(block.Code().empty()) << c.name;
  }
}

TEST(ConfigBlockReader, HandlerStopsTheWalk) {
  CConfigBlock block;
  block.Load(BlockWriter(kSpi, 21).String(1, "ab").String(2, "cd").Build());
  block.ParseHeader();
  int calls = 0;
  // The handler returns false on its first call, as 1 < 1 does not hold. The walk then reports
  // Stopped, so a caller can tell its own stop from the end of the data.
  EXPECT_EQ(WalkEnd::Stopped, block.WalkDescriptors([&](CDescriptor&) { return ++calls < 1; }).end);
  EXPECT_EQ(1, calls);
}

TEST(ConfigBlockReader, CountBelowTheHeaderRecordsStaysZero) {
  CConfigBlock block;
  block.Load(BlockWriter(kSpi, 21).HwAp(1, 2).Eep(3).Count(1).Build());
  // Two header records are taken off a count of 1; the result stays at 0, where a plain byte
  // subtraction would wrap to 255 and make the walk expect records that do not exist.
  EXPECT_EQ(0, block.ParseHeader()->m_byCount);
  EXPECT_EQ(WalkEnd::Done, WalkAll(block).result.end);
}
