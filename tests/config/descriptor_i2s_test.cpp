// Records of the I2S codec family (IC type 17).
#include "config/descriptors/DescI2S.h"
#include "descriptor_test_util.h"

using desctest::Built;
using desctest::RandomBytes;
using desctest::Reparsed;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;
using tvtest::operator+;

namespace {
// Records for one IC type are built from their defaults, parsed and rebuilt from random bytes, and
// given lengths that do not fit. Two kinds behave differently: fixed records take their size from
// a table in the class, while the sequences of types 27 to 33 take it from their header and end in
// a two-byte value. The factory picks the class from the type and kIcI2S, and the limits are
// tested on the classes directly.
constexpr DWORD kIcI2S = 17;
// The volume records of types 48 to 55 all end in these six bytes. Type 48, for example, has 2 +
// 48 + 6 = 56 = 0x38 bytes.
const Bytes kVolumeTail = Hex("7F 00 81 00 01 00");
}  // namespace

TEST(DescriptorI2S, FreshObjectsBuildTheirDefaults) {
  struct Case {
    BYTE type;
    Bytes expected;
  } cases[] = {
      {8, Hex("1D 08 BB 80 04 08 00 04 01 05 02 06 03 07 00 02 04 06 01 03 05 07 01 00 00 01 00 04 1E")},
      {9, Hex("0A 09 11 02 02 02 02 02 02 08")},
      {10, Hex("11 0A 3E 80 02 07 00 01 00 01 01 00 00 01 00 04 1E")},
      {11, Hex("06 0B 00 02 02 02")},
      {12, Hex("32 0C 38 04 00 00") + Fill(42) + Hex("00 00")},
      {16, Hex("1A 10 34 03 00 00") + Fill(18) + Hex("00 00")},
      {47, Hex("12 2F 02 01 02 01 02 01 02 01 03 02 03 02 03 02 03 02")},
      {48, Hex("38 30") + Fill(48) + kVolumeTail},
      {49, Hex("20 31") + Fill(24) + kVolumeTail},
      {50, Hex("20 32") + Fill(24) + kVolumeTail},
      {51, Hex("20 33") + Fill(24) + kVolumeTail},
      {52, Hex("38 34") + Fill(48) + kVolumeTail},
      {53, Hex("20 35") + Fill(24) + kVolumeTail},
      {54, Hex("20 36") + Fill(24) + kVolumeTail},
      {55, Hex("20 37") + Fill(24) + kVolumeTail},
      {56, Hex("26 38") + Fill(36)},
      {57, Hex("26 39") + Fill(36)},
      {58, Hex("1A 3A") + Fill(24)},
      {27, Hex("04 1B 00 64")},
      {28, Hex("04 1C 00 64")},
      {29, Hex("04 1D 00 64")},
      {30, Hex("04 1E 00 64")},
      {31, Hex("04 1F 00 64")},
      {32, Hex("04 20 00 64")},
      {33, Hex("04 21 00 64")},
  };
  for (const Case& c : cases) {
    auto d = CreateDescriptor(c.type, kIcI2S);
    EXPECT_EQ(c.expected, Built(*d)) << int(c.type);
  }
}

TEST(DescriptorI2S, ParseThenBuildReproducesWellFormedRecords) {
  // The length counts the two header bytes, so the random part below is two bytes shorter.
  struct Layout {
    BYTE type, length;
  } fixed[] = {{8, 29},  {9, 10},  {10, 17}, {11, 6},  {12, 50}, {16, 26}, {47, 18}, {48, 56}, {49, 32},
               {50, 32}, {51, 32}, {52, 56}, {53, 32}, {54, 32}, {55, 32}, {56, 38}, {57, 38}, {58, 26}};
  // The fixed seed gives the same records on each run, so a failure can be repeated.
  std::mt19937 rng(17);
  for (int round = 0; round < 50; ++round) {
    for (const Layout& l : fixed) {
      const Bytes rec = Bytes{l.length, l.type} + RandomBytes(rng, l.length - 2);
      ASSERT_EQ(rec, Reparsed(rec, kIcI2S)) << int(l.type);
    }
    for (BYTE type = 27; type <= 33; ++type) {
      // This gives 4 to 255: room for the header and the trailing value at the low end, and the
      // most one length byte can state at the high end.
      const size_t length = 4 + rng() % 252;
      const Bytes rec = Bytes{static_cast<BYTE>(length), type} + RandomBytes(rng, length - 2);
      ASSERT_EQ(rec, Reparsed(rec, kIcI2S)) << int(type) << " length " << length;
    }
  }
}

TEST(DescriptorI2S, MultiByteFieldsAreBigEndian) {
  CDescI2S0_VQ1 vq1;
  EXPECT_EQ(0xBB80u, vq1.Field(0));
  CDescI2SEPAVolumeSetting volume;
  volume.SetField(0, 0x01020304);
  const Bytes b = Built(volume);
  EXPECT_EQ(Hex("38 30 01 02 03 04"), Bytes(b.begin(), b.begin() + 6));
  // Field 12 reads the first two bytes of kVolumeTail, so fields 0 to 11 take up the 48 bytes
  // before it.
  EXPECT_EQ(0x7F00u, volume.Field(12));
}

// A fixed-size record takes its table's length whatever its length byte says,
// but never more than the bytes there are.
TEST(DescriptorI2S, FixedRecordsIgnoreTheLengthByteWithinTheData) {
  // The length byte says 5, but type 11 has six bytes and six are there, so Parse takes them all
  // and Build writes 06.
  const Bytes rec = Hex("05 0B 01 02 03 04");
  EXPECT_EQ(Hex("06 0B 01 02 03 04"), Reparsed(rec, kIcI2S));
  CDescI2SCodec0Setting codec;
  // Here the table wants 50 bytes and only six are there, so Parse returns 0.
  EXPECT_EQ(0, codec.Parse(Hex("32 0C 38 04 00 00")));
}

TEST(DescriptorI2S, LongSequenceUsesTheTenBitLength) {
  CDescI2SCodecStartInSetting seq;
  // 296 data bytes, two header bytes and the two-byte trailing value make 300 = 0x12C. The low
  // byte 2C goes into byte 0, and the remaining 1 becomes bit 0x40 of the type byte, which Parse
  // strips again before it stores the type.
  const Bytes data = Fill(296, 0x5E);
  ASSERT_TRUE(seq.SetData(data));
  seq.SetTrailingValue(0x1234);
  const Bytes b = Built(seq);
  ASSERT_EQ(300u, b.size());
  EXPECT_EQ(0x2C, b[0]);
  EXPECT_EQ(0x40 | DT_I2S_CODEC_START_IN_SETTING, b[1]);
  EXPECT_EQ(Hex("12 34"), Bytes(b.end() - 2, b.end()));

  CDescI2SCodecStartInSetting back;
  ASSERT_EQ(1, back.Parse(b));
  EXPECT_EQ(data, Bytes(back.Data().begin(), back.Data().end()));
  EXPECT_EQ(DT_I2S_CODEC_START_IN_SETTING, back.Type());

  // The largest sequence is 1023 bytes, the top of a ten-bit length, which leaves 1019 for data
  // after the four bytes of header and trailing value.
  EXPECT_TRUE(seq.SetData(Fill(CDescI2SCodecSeq::kMaxData)));
  EXPECT_EQ(1023u, Built(seq).size());
  EXPECT_FALSE(seq.SetData(Fill(CDescI2SCodecSeq::kMaxData + 1)));
}

TEST(DescriptorI2S, SequencesWhoseLengthCannotBeRightAreRefused) {
  // Four bytes is the smallest sequence, so lengths 0 to 3 fail. 8 is more than the four bytes
  // given, and the last record has no type byte at all.
  const char* records[] = {"00 1B 00 64", "01 1B 00 64", "02 1B 00 64", "03 1B 00 64", "08 1B 00 64", "04"};
  for (const char* r : records) {
    CDescI2SCodecCommonSetting seq;
    EXPECT_EQ(0, seq.Parse(Hex(r))) << r;
  }
}
