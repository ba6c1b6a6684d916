// Building a configuration block, and walking then rebuilding blocks of each
// family byte for byte.
#include "config/ConfigBlock.h"
#include "config/descriptors/DescCode.h"
#include "config/descriptors/DescString.h"
#include "support/block_writer.h"

#include <gtest/gtest.h>

using tvtest::BlockWriter;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;
using tvtest::operator+;

namespace {

// Builds configuration blocks and compares the finished bytes with hand-written hex or with the
// source block. BeginBuild takes the global header, and on request the header records, from a
// block that was loaded and parsed before; AddDescriptor then appends records, and FinishBuild
// writes the block and its code into the caller's buffer. Finish trims that buffer for comparison,
// and Rebuild feeds the walk of one block into the builder of another.
Bytes LE(WORD v) { return {LOBYTE(v), HIBYTE(v)}; }

// Output of FinishBuild, trimmed to the block and its code.
Bytes Finish(CConfigBlock& builder) {
  // FinishBuild demands 128 bytes beyond the block, and the 0xEE filling would show a byte that
  // was counted but not written.
  Bytes out(0x20000 + 128, 0xEE);
  EXPECT_EQ(1, builder.FinishBuild(out));
  // The code lies behind the total length, so its size has to be added or the comparison would
  // miss it.
  out.resize(builder.Header().m_wTotalLength + builder.Code().size());
  return out;
}

// Walks source and adds every record to a new block, as the serial-number
// writers do.
Bytes Rebuild(const Bytes& source) {
  CConfigBlock reader;
  reader.Load(source);
  // The header is parsed twice because a repeated call must give the same state; taking header
  // records off again would lose data in the rebuilt block.
  reader.ParseHeader();
  reader.ParseHeader();
  CConfigBlock builder;
  // TRUE makes the builder write the header records itself, since the walk starts behind them and
  // does not deliver them.
  builder.BeginBuild(reader, TRUE);
  // A record the builder refuses ends the walk as stopped, so Done together with no skipped
  // records means that nothing was lost on the way.
  const WalkResult r = reader.WalkDescriptors([&](CDescriptor& d) { return builder.AddDescriptor(d) == 1; });
  EXPECT_EQ(WalkEnd::Done, r.end);
  EXPECT_EQ(0, r.nSkipped);
  return Finish(builder);
}

// Tests pass the returned temporary straight to BeginBuild and go on using the builder after it is
// gone, so the builder must not depend on its source later.
CConfigBlock Source(const Bytes& bytes) {
  CConfigBlock reader;
  reader.Load(bytes);
  reader.ParseHeader();
  return reader;
}

}  // namespace

TEST(ConfigBlockBuilder, BlockWithoutHeaderRecordsGetsOnlyTheHwApRecord) {
  const CConfigBlock source = Source(BlockWriter(0x55, 21).Build());
  CConfigBlock builder;
  builder.BeginBuild(source, TRUE);
  // The source has no version word, so 0x1060 is written. The total 0x0C is 6 bytes of header plus
  // 6 of this record, and the count is 1.
  EXPECT_EQ(Hex("55 A5 A9 0C 00 01 06 2F") + LE(HwApIdForIcType(21)) + Hex("60 10"), Finish(builder));

  CConfigBlock bare;
  bare.BeginBuild(source, FALSE);
  // With FALSE no header record is added: the total is the bare 6 bytes and the count 0.
  EXPECT_EQ(Hex("55 A5 A9 06 00 00"), Finish(bare));
}

TEST(ConfigBlockBuilder, HeaderRecordsFollowTheSource) {
  // In the first case the source id 7 is replaced by the one for the IC type, while the version
  // 0x1234 stays; the total 0x12 is 6 + 6 + 3 + 3. In the second the third byte is 25 * 8 + 2 =
  // 0xCA, IC type and block kind in one, and the total 0x0F is 6 + 6 + 3.
  struct Case {
    const char* name;
    Bytes source;
    Bytes expected;
  } cases[] = {
      {"version word kept, EEP and FU", BlockWriter(0x11, 21).HwAp(7, 0x1234).Eep(2).ForceUpdate(0x50).Build(),
       Hex("11 A5 A9 12 00 03 06 2F") + LE(HwApIdForIcType(21)) + Hex("34 12 03 08 02 03 15 50")},
      {"bank copy for IC 25", BlockWriter(0x60, 25, 2).BankCopy(0x5A).Build(),
       Hex("60 A5 CA 0F 00 02 06 2F") + LE(HwApIdForIcType(25)) + Hex("60 10 03 14 5A")},
  };
  for (const Case& c : cases) {
    CConfigBlock builder;
    builder.BeginBuild(Source(c.source), TRUE);
    EXPECT_EQ(c.expected, Finish(builder)) << c.name;
  }
}

TEST(ConfigBlockBuilder, SmallCacheCarriesTheOffsetOfItsOwnData) {
  CConfigBlock builder;
  builder.BeginBuild(Source(BlockWriter(0x55, 21).Build()), TRUE);
  CDescSmallCachecode cache;
  cache.SetData(Hex("AA BB CC"));
  ASSERT_EQ(1, builder.AddDescriptor(cache));
  const Bytes out = Finish(builder);
  // The offset counts from the start of the block: the record begins at 12 and its own header
  // takes 8 bytes, so the data stands at 20, written 14 00. The record length 0x0B is 8 + 3.
  EXPECT_EQ(Hex("FF E7 0B 00 14 00 03 00 AA BB CC"), Bytes(out.begin() + 12, out.end()));
}

TEST(ConfigBlockBuilder, CodeGoesAfterTheRecordsOutsideTheTotal) {
  CConfigBlock builder;
  builder.BeginBuild(Source(BlockWriter(0x55, 21).Build()), FALSE);
  CDescCodeInfo info;
  info.SetCode(Hex("C0 DE 01"));
  CDescString manu(DT_STRING_MANU);
  manu.SetText("A");
  // The code record goes in before the string, but its offset must cover both: 6 + 6 + 5 = 17,
  // written 11 00. The final offset is therefore not known when the record is added.
  ASSERT_EQ(1, builder.AddDescriptor(info));
  ASSERT_EQ(1, builder.AddDescriptor(manu));
  EXPECT_EQ(Hex("55 A5 A9 11 00 02 06 0F 11 00 03 00 05 01 03 03 41 C0 DE 01"), Finish(builder));
}

TEST(ConfigBlockBuilder, FinishNeedsRoomFor128BytesMore) {
  CConfigBlock builder;
  builder.BeginBuild(Source(BlockWriter(0x55, 21).Build()), TRUE);
  CDescCodeInfo info;
  info.SetCode(Fill(10, 0xC0));
  builder.AddDescriptor(info);
  // Global header, HW AP record, code record and code make 28 bytes, so a buffer of 155 is refused
  // and one of 156 accepted. The refusal writes nothing and leaves the builder usable for the
  // second call.
  const size_t n = 6 + 6 + 6 + 10;
  Bytes out(n + 128, 0xEE);
  EXPECT_EQ(0, builder.FinishBuild(std::span(out).first(n + 127)));
  EXPECT_EQ(Fill(n + 128, 0xEE), out);
  EXPECT_EQ(1, builder.FinishBuild(out));
  EXPECT_EQ(Fill(128, 0xEE), Bytes(out.begin() + n, out.end()));
}

TEST(ConfigBlockBuilder, RecordsThatDeclineOrDoNotFitLeaveTheBlockUnchanged) {
  CConfigBlock builder;
  builder.BeginBuild(Source(BlockWriter(0x55, 21).Build()), FALSE);
  CDescCodeInfo noCode;
  CDescSmallCachecode noData;
  EXPECT_EQ(0, builder.AddDescriptor(noCode));
  EXPECT_EQ(0, builder.AddDescriptor(noData));
  CDescCodeInfo first, second;
  first.SetCode(Hex("01"));
  second.SetCode(Hex("02"));
  EXPECT_EQ(1, builder.AddDescriptor(first));
  EXPECT_EQ(0, builder.AddDescriptor(second)) << "a second code area would be lost";
  // Three refused records have left no trace: the count is 1, the total 12, and the code of the
  // first record follows at offset 12.
  EXPECT_EQ(Hex("55 A5 A9 0C 00 01 06 0F 0C 00 01 00 01"), Finish(builder));
}

TEST(ConfigBlockBuilder, CountAndTotalDoNotWrap) {
  CConfigBlock builder;
  builder.BeginBuild(Source(BlockWriter(0x55, 21).Build()), FALSE);
  CDescString s(DT_STRING_PROD);
  // The count is a single byte, so a 256th record would turn it into 0; it is refused instead.
  for (int i = 0; i < 255; ++i) ASSERT_EQ(1, builder.AddDescriptor(s)) << i;
  EXPECT_EQ(0, builder.AddDescriptor(s));
  EXPECT_EQ(255, builder.Header().m_byCount);

  CConfigBlock big;
  big.BeginBuild(Source(BlockWriter(0x55, 21).Build()), FALSE);
  CDescSmallCachecode cache;
  cache.SetData(Fill(40000, 1));
  EXPECT_EQ(1, big.AddDescriptor(cache));
  // One record takes 8 + 40000 bytes, which brings the total to 40014. A second would make it
  // 80022, more than the 16-bit total can hold.
  EXPECT_EQ(0, big.AddDescriptor(cache));
  EXPECT_EQ(6 + 40008, big.Header().m_wTotalLength);
}

// A block of each family, walked and rebuilt, comes back byte for byte.
TEST(ConfigBlockBuilder, WalkThenRebuildIsByteIdentical) {
  // The HW AP ids in these sources must come from HwApIdForIcType, because the builder writes that
  // id whatever the source held.
  const Bytes uac =
      BlockWriter(0x55, 21)
          .HwAp(HwApIdForIcType(21), 0x1060)
          .Eep(1)
          .ForceUpdate(0x40)
          .String(DT_STRING_MANU, "Maker Inc.")
          .String(DT_STRING_PROD, "USB Audio")
          .String(DT_STRING_SN, "SN0001")
          .VidPid(0x2C7D, 0x5E31, 0x0102)
          .String(DT_STRING_IAD, "")
          .Raw(Hex("0F 0E 01 03 00 02 00 00 05 00 FF 01 01 01 00"))
          .SmallCache(Fill(300, 0xA7))
          .Raw(Hex("12 40 01 00 01 01 04 04 08 1F 00 11 2C 7D 5E 31 00 01"))
          .Raw(Hex("11 41 01 00 80 04 00 03 02 01 81 00 7F 00 00 00 00"))
          .Raw(Hex("10 44 01 00 80 04 00 03 03 01 81 00 7F 00 00 00"))
          .Raw(Hex("0E 47 01 01 10 02 04 0F 49 08 08 80 30 01"))
          .Raw(Hex("08 48 02 00 40 08 00 00"))
          .Raw(Hex("0A 49 02 00 01 00 00 30 57 00"))
          .Raw(Hex("0C 4A 00 01 02 03 04 05 06 07 08 09"))
          .Record(0x33, Hex("DE AD"))  // unknown: carried as it is
          .CodeInfo(Fill(100, 0xC3))
          .Build();
  // The version 0x2001 differs from the 0x1060 used when none is given, so it shows that the word
  // is copied. The EEP value 0 must still yield a record, as presence and value are separate.
  const Bytes i2s = BlockWriter(0x55, 17)
                        .HwAp(HwApIdForIcType(17), 0x2001)
                        .Eep(0)
                        .String(DT_STRING_MANU, "Maker")
                        .Raw(Hex("1D 08 BB 80 04 08 00 04 01 05 02 06 03 07 00 02 04 06 01 03 05 07 01 00 00 01 00 04 1E"))
                        .Raw(Hex("32 0C 38 04 00 00") + Fill(42, 0x11) + Hex("12 34"))
                        .Raw(Hex("0A 1B 01 02 03 04 05 06 00 64"))
                        .Raw(Hex("12 2F 02 01 02 01 02 01 02 01 03 02 03 02 03 02 03 02"))
                        .Raw(Hex("38 30") + Fill(48, 0x22) + Hex("7F 00 81 00 01 00"))
                        .Raw(Hex("1A 3A") + Fill(24, 0x33))
                        .Build();
  // Under IC 25 the walk returns the small cache record as raw bytes; its data offset still fits
  // because the records before it keep their lengths.
  const Bytes dummies = BlockWriter(0x60, 25, 2)
                            .HwAp(HwApIdForIcType(25), 0x1060)
                            .Eep(1)
                            .BankCopy(0x5A)
                            .ForceUpdate(0x10)
                            .String(DT_STRING_SN, "X")
                            .Raw(Hex("0F 0E 01 03 00 02 00 00 05 00 FF 01 01 01 00"))
                            .SmallCache(Hex("01 02 03"))
                            .Raw(Hex("05 44 01 02 03"))
                            .Build();
  EXPECT_EQ(uac, Rebuild(uac));
  EXPECT_EQ(i2s, Rebuild(i2s));
  EXPECT_EQ(dummies, Rebuild(dummies));
}
