// Records of the UAC family (IC types 21 and 24).
#include "config/descriptors/DescUAC.h"
#include "descriptor_test_util.h"

#include <tv/vendor_constants.h>

using desctest::Built;
using desctest::RandomBytes;
using desctest::Reparsed;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;
using tvtest::operator+;

namespace {
// Default records, random round trips and one clamping rule are checked for the types 64 to 74.
// The factory makes each object, and Built or Reparsed turns it into bytes for comparison. The
// clamping rule also shapes the round trips, because random values outside the limits would not
// come back unchanged.
constexpr DWORD kIcUAC = 21;
// Puts a word into record order, high byte first, so that the expected bytes follow the vendor
// constants.
Bytes BE(WORD v) { return {HIBYTE(v), LOBYTE(v)}; }
}  // namespace

TEST(DescriptorUAC, FreshObjectsBuildTheirDefaults) {
  const Bytes ep = Hex("01 00 80 04 00 03 02 01 81 00 7F 00 00 00 00");
  // One byte shorter than ep, and its seventh byte is 03 instead of 02. With the header the
  // records come to 16 and 17 bytes.
  const Bytes epShort = Hex("01 00 80 04 00 03 03 01 81 00 7F 00 00 00");
  struct Case {
    BYTE type;
    Bytes expected;
  } cases[] = {
      {64, Hex("12 40 01 00 01 01 04 04 08 1F 00 11") + BE(tv::kMakerVendorId) + BE(tv::kDefaultProductId) +
               Hex("00 01")},
      {65, Hex("11 41") + ep},
      {66, Hex("11 42") + ep},
      {67, Hex("11 43") + ep},
      {68, Hex("10 44 01 00 80 04 00 03 03 01 81 00 7F 00 00 00")},
      {69, Hex("10 45") + epShort},
      {70, Hex("10 46") + epShort},
      {71, Hex("0E 47 01 01 10 02 04 0F 49 08 08 80 30 01")},
      {72, Hex("08 48 02 00 40 08 00 00")},
      {73, Hex("0A 49 02 00 01 00 00 30 57 00")},
      {74, Hex("0C 4A") + Fill(10)},
  };
  for (const Case& c : cases) {
    auto d = CreateDescriptor(c.type, kIcUAC);
    EXPECT_EQ(c.expected, Built(*d)) << int(c.type);
  }
  CDescUACTop top;
  EXPECT_EQ(tv::kMakerVendorId, top.Vid());
  EXPECT_EQ(tv::kDefaultProductId, top.Pid());
  CDescInterUartInfo uart;
  // 3168000 is 0x00305700, stored high byte first as the 00 30 57 00 that ends record 73.
  EXPECT_EQ(3168000u, uart.Field(0));
}

// Byte 8 of two records is limited when built, and the limited value stays.
TEST(DescriptorUAC, BuildLimitsTwoBytes) {
  // Type 64 keeps byte 8 within 1 to 15 and type 71 within 2 to 127. Values inside the range pass
  // unchanged, so 0x20 becomes 0x0F but 0x07 stays.
  struct Case {
    BYTE type;
    BYTE parsed, built;
  } cases[] = {
      {64, 0x00, 0x01}, {64, 0x20, 0x0F}, {64, 0x07, 0x07}, {64, 0x0F, 0x0F},
      {71, 0x80, 0x7F}, {71, 0x01, 0x02}, {71, 0x49, 0x49}, {71, 0xFF, 0x7F},
  };
  for (const Case& c : cases) {
    auto d = CreateDescriptor(c.type, kIcUAC);
    // Starting from the default record keeps the other bytes valid, so only byte 8 can affect the
    // result.
    Bytes rec = Built(*d);
    rec[8] = c.parsed;
    ASSERT_EQ(1, d->Parse(rec));
    EXPECT_EQ(c.built, Built(*d)[8]) << int(c.type) << " " << int(c.parsed);
    EXPECT_EQ(c.built, Built(*d)[8]) << "kept";
  }
}

TEST(DescriptorUAC, ParseThenBuildReproducesWellFormedRecords) {
  struct Layout {
    BYTE type, length;
  } layouts[] = {{64, 18}, {65, 17}, {66, 17}, {67, 17}, {68, 16}, {69, 16},
                 {70, 16}, {71, 14}, {72, 8},  {73, 10}, {74, 12}};
  std::mt19937 rng(21);
  for (int round = 0; round < 50; ++round) {
    for (const Layout& l : layouts) {
      Bytes rec = Bytes{l.length, l.type} + RandomBytes(rng, l.length - 2);
      // Stays within 1 to 15, and the next line within 2 to 127, so that Build has nothing to
      // limit.
      if (l.type == 64) rec[8] = static_cast<BYTE>(1 + rng() % 15);
      if (l.type == 71) rec[8] = static_cast<BYTE>(2 + rng() % 126);
      for (DWORD ic : {21, 24}) ASSERT_EQ(rec, Reparsed(rec, ic)) << int(l.type);
    }
  }
}
