// Records that every IC type shares, the record header rules and the factory.
#include "config/Descriptor.h"
#include "config/descriptors/DescCode.h"
#include "config/descriptors/DescCommon.h"
#include "config/descriptors/DescDummy.h"
#include "config/descriptors/DescI2S.h"
#include "config/descriptors/DescString.h"
#include "config/descriptors/DescUAC.h"
#include "descriptor_test_util.h"

#include <functional>
#include <set>
#include <string>
#include <typeinfo>

using desctest::Built;
using desctest::Reparsed;
using tvtest::Bytes;
using tvtest::Fill;
using tvtest::Hex;
using tvtest::operator+;

// Expected bytes are written as hex text and compared with what the record classes read or write.
// The header tests call the header read and write routines directly; the later ones send whole
// records through Parse and Build with the helpers Built and Reparsed. Reparsed asks the factory
// for the class that fits byte 1 and the IC type, so the round trips also depend on the choices
// checked by the factory tests at the end. The tests share no state, and each one makes its own
// records.
TEST(DescriptorHeader, ReadRule) {
  struct Case {
    const char* bytes;
    bool ok;
    WORD length;
    BYTE type;
    bool extended;
  } cases[] = {
      {"06 2F 00 00 00 00", true, 6, 0x2F, false},
      {"FF E7 04 00", true, 4, 39, true},             // extended only for FF E7
      {"FF 27", false, 255, 0x27, false},               // normal, 255 bytes: more than there
      {"02 4A", true, 2, 0x4A, false},                  // top type bits belong to the type
      {"02 E7", true, 2, 0xE7, false},                  // len10 0x302: normal
      {"FF E6 00 00", false, 255, 0xE6, false},         // type6 38: normal
      {"01 05", false, 1, 0x05, false},                 // shorter than its header
      {"FF E7 03 00", false, 3, 39, true},
      {"FF E7 05 00", false, 5, 39, true},              // longer than what is there
      {"06", false, 0, 0, false},
  };
  // The first two bytes hold a ten-bit length: byte 0 plus the top two bits of byte 1. For 02 E7
  // that is 0x300 + 0x02 = 0x302, with type 0x27 in the low six bits. The extended form needs both
  // 0x3FF and type 39, which only FF E7 gives; its length then follows as a little-endian word, so
  // 04 00 means 4.
  for (const Case& c : cases) {
    RecordHeader hdr;
    const Bytes b = Hex(c.bytes);
    EXPECT_EQ(c.ok, ReadRecordHeader(b, hdr)) << c.bytes;
    // A refused header ends the case here, so the length, type and extended values in the false
    // rows are never compared.
    if (!c.ok) continue;
    EXPECT_EQ(c.length, hdr.wLength) << c.bytes;
    EXPECT_EQ(c.type, hdr.byType) << c.bytes;
    EXPECT_EQ(c.extended, hdr.bExtended) << c.bytes;
  }
  // 3.120-style long record "FF 50 len": a normal record of 255 bytes.
  RecordHeader hdr;
  // Four given bytes and 251 filler bytes make exactly 255, the value of byte 0. Were 04 01 taken
  // as a little-endian length, it would be 260 and not fit the data.
  const Bytes longRecord = Hex("FF 50 04 01") + Fill(251, 0);
  ASSERT_TRUE(ReadRecordHeader(longRecord, hdr));
  EXPECT_EQ(255, hdr.wLength);
  EXPECT_EQ(0x50, hdr.byType);
}

namespace {
// The smallest concrete record: Build is overridden just so that an object can be made, and the
// test calls only WriteHeader on it.
struct HeaderProbe : CDescriptor {
  HeaderProbe(BYTE type, WORD length) : CDescriptor(type, length) {}
  int Build(std::span<BYTE>) override { return 0; }
};
}  // namespace

// An extended header sets both top type bits and adds a length word: 39 | 0xC0 = 0xE7, and 1500 =
// 0x05DC is stored as DC 05. For 300 = 0x12C only 2C is kept and the type byte stays 02, so this
// length cannot be read back from the header alone.
TEST(DescriptorHeader, WriteRule) {
  struct Case {
    BYTE type;
    WORD length;
    const char* expected;
  } cases[] = {
      {0x4A, 12, "0C 4A"},
      {39, 1500, "FF E7 DC 05"},
      {0x41, 1023, "FF C1 00 00"},  // 1023: the extended length is the record's own
      {0x02, 300, "2C 02"},          // 256..1022 keep only the low 8 bits
  };
  for (const Case& c : cases) {
    HeaderProbe probe(c.type, c.length);
    Bytes out(4, 0);
    probe.WriteHeader(out);
    const Bytes expected = Hex(c.expected);
    // Only as many bytes as the case lists are compared, because a normal header has two bytes and
    // an extended one four.
    EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + expected.size())) << c.expected;
  }
}

TEST(DescriptorCommon, FreshObjectsBuildTheirDefaults) {
  struct Case {
    const char* name;
    // Each case makes its object through a function, since the classes differ and some need a
    // setup call before they are built.
    std::function<std::unique_ptr<CDescriptor>()> make;
    const char* expected;  // empty: the record declines
  } cases[] = {
      {"VID/PID", [] { return std::make_unique<CDescVIDPID>(); }, "08 04 00 00 00 00 00 00"},
      {"SLB", [] { return std::make_unique<CDescSLB>(); }, "0F 0E 01 03 00 02 00 00 05 00 FF 01 01 01 00"},
      {"HW AP", [] { return std::make_unique<CDescHWAPVersion>(); }, "06 2F 00 00 00 00"},
      {"EEP", [] { return std::make_unique<CDescEEPInfo>(); }, "03 08 00"},
      {"bank copy", [] { return std::make_unique<CDescBankCopyInfo>(); }, "03 14 00"},
      {"force update", [] { return std::make_unique<CDescForceUpdateInfo>(); }, "03 15 00"},
      {"manufacturer", [] { return std::make_unique<CDescStringManu>(); }, "04 01 02 03"},
      {"product", [] { return std::make_unique<CDescStringProd>(); }, "04 02 02 03"},
      {"serial number", [] { return std::make_unique<CDescStringSN>(); }, "04 03 02 03"},
      {"UBist name", [] { return std::make_unique<CDescStringUBistName>(); }, "04 06 02 03"},
      {"IAD", [] { return std::make_unique<CDescStringIAD>(); }, "04 07 02 03"},
      {"small cache, no data", [] {
         // Setting empty data is not the same as setting none. After this call the record builds
         // its eight bytes with length 08 00, while the later case that never calls SetData
         // declines to build.
         auto d = std::make_unique<CDescSmallCachecode>();
         d->SetData({});
         return d;
       },
       "FF E7 08 00 00 00 00 00"},
      {"code info without code", [] { return std::make_unique<CDescCodeInfo>(); }, ""},
      {"small cache without data", [] { return std::make_unique<CDescSmallCachecode>(); }, ""},
      {"dummy that read nothing", [] { return std::make_unique<CDescDummy>(); }, ""},
  };
  for (const Case& c : cases) {
    auto d = c.make();
    EXPECT_EQ(Hex(c.expected), Built(*d)) << c.name;
  }
}

TEST(DescriptorCommon, ParseThenBuildGivesTheSameBytes) {
  const char* records[] = {
      "08 04 7D 2C 31 5E 02 01",
      "0F 0E 09 08 07 06 05 04 03 02 01 00 AA BB CC",
      "06 2F 15 5A 60 10",
      "0A 01 08 03 41 42 43 44 45 46",
      "04 03 02 03",
      "07 07 05 09 00 FF 80",  // bytes carried as they are, zero and high bytes included
      "FF E7 0B 00 0E 00 03 00 01 02 03",
      "05 33 01 02 03",  // unknown type
  };
  // Reparsed returns no bytes when Parse refuses a record, so a refusal shows up here as a
  // mismatch too.
  for (const char* r : records) EXPECT_EQ(Hex(r), Reparsed(Hex(r), 21)) << r;

  // A text longer than the 54 bytes of a fixed text area is kept whole.
  const std::string text(60, 'm');
  // The two lengths count different things. 0x3E = 62 is the 60 characters plus the two string
  // bytes, and 0x40 = 64 adds the two header bytes.
  Bytes manu = Hex("40 01 3E 03");
  manu.insert(manu.end(), text.begin(), text.end());
  EXPECT_EQ(manu, Reparsed(manu, 21));
}

// The low byte comes first, so 7D 2C reads as 0x2C7D, and Set(0x1234, 0x1060) writes 34 12 60 10.
// The I2S records use the opposite order.
TEST(DescriptorCommon, FieldsAreLittleEndian) {
  CDescVIDPID vidPid;
  ASSERT_EQ(1, vidPid.Parse(Hex("08 04 7D 2C 31 5E 02 01")));
  EXPECT_EQ(0x2C7D, vidPid.Vid());
  EXPECT_EQ(0x5E31, vidPid.Pid());
  EXPECT_EQ(0x0102, vidPid.ThirdId());
  CDescHWAPVersion hwAp;
  hwAp.Set(0x1234, 0x1060);
  EXPECT_EQ(Hex("06 2F 34 12 60 10"), Built(hwAp));
}

// The string length in byte 2 counts itself and the byte after it, so it must be at least 2 and at
// most the record length less 2. In the third record 5 is more than 6 - 2 = 4.
TEST(DescriptorCommon, StringsWhoseLengthCannotBeRightAreRefused) {
  const char* records[] = {
      "04 01 00 03",        // string length 0
      "04 01 01 03",        // string length 1
      "06 01 05 03 41 42",  // string length past the record
      "03 01 02",           // no room for the two string bytes
  };
  for (const char* r : records) {
    CDescString s;
    EXPECT_EQ(0, s.Parse(Hex(r))) << r;
  }
  CDescString s;
  // The longest text fills the record to 255 bytes, the most that one length byte can state. One
  // character more makes SetText return false.
  EXPECT_TRUE(s.SetText(std::string(CDescString::kMaxText, 'x')));
  EXPECT_EQ(255u, Built(s).size());
  EXPECT_FALSE(s.SetText(std::string(CDescString::kMaxText + 1, 'x')));
}

TEST(DescriptorCommon, StringRecordsOfTheSerialNumberWriters) {
  CDescString sn(DT_STRING_MANU);
  sn.SetDescTypeByte(3);
  sn.SetText(std::string(48, '9'));
  // 48 characters plus the two string bytes give 50 = 0x32, and the two header bytes bring the
  // record to 52 = 0x34.
  const Bytes b = Built(sn);
  ASSERT_EQ(52u, b.size());
  EXPECT_EQ(Hex("34 01 32 03"), Bytes(b.begin(), b.begin() + 4));
  EXPECT_EQ(50, sn.StringLength());
}

// The type number alone does not choose the class: 14 is a CDescSLB under IC type 21 but a
// CDescDummy under 25. Combinations without a class of their own still give an object, so the
// callers here use the result without a null test.
TEST(DescriptorFactory, ClassByTypeAndIcType) {
  struct Case {
    BYTE type;
    DWORD icType;
    // A type_info cannot be copied, so the case holds a reference; the object it refers to lives
    // as long as the program.
    const std::type_info& cls;
  } cases[] = {
      {14, 25, typeid(CDescDummy)},          {14, 21, typeid(CDescSLB)},
      {8, 21, typeid(CDescDummy)},           {8, 17, typeid(CDescI2S0_VQ1)},
      {47, 17, typeid(CDescEndPointType)},   {47, 21, typeid(CDescDummy)},
      {39, 26, typeid(CDescDummy)},          {39, 24, typeid(CDescSmallCachecode)},
      {65, 24, typeid(CDescEPAInfo)},        {65, 17, typeid(CDescDummy)},
      {74, 21, typeid(CDescGPIODrivingInfo)}, {27, 17, typeid(CDescI2SCodecCommonSetting)},
      {27, 21, typeid(CDescDummy)},          {3, 99, typeid(CDescStringSN)},
      {1, 17, typeid(CDescStringManu)},      {2, 0, typeid(CDescStringProd)},
      {6, 25, typeid(CDescStringUBistName)}, {7, 21, typeid(CDescStringIAD)},
      {4, 17, typeid(CDescVIDPID)},          {15, 0, typeid(CDescCodeInfo)},
      {0x5B, 17, typeid(CDescDummy)},        {0, 21, typeid(CDescDummy)},
  };
  for (const Case& c : cases) {
    auto d = CreateDescriptor(c.type, c.icType);
    // The pointer has to be dereferenced: typeid of a polymorphic object gives its real class,
    // whereas typeid of the pointer would be the same in every case.
    EXPECT_EQ(c.cls, typeid(*d)) << int(c.type) << " under " << c.icType;
  }
}

TEST(DescriptorFactory, HwApIdsForTheListedIcTypes) {
  // The set drops duplicates, so its size of 12 at the end proves that the twelve listed IC types
  // have twelve different ids. Zero is the answer for a type that is not listed.
  std::set<WORD> ids;
  for (DWORD ic : {17, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}) {
    EXPECT_NE(0, HwApIdForIcType(ic)) << ic;
    ids.insert(HwApIdForIcType(ic));
  }
  EXPECT_EQ(12u, ids.size());
  for (DWORD ic : {0, 16, 18, 20, 32}) EXPECT_EQ(0, HwApIdForIcType(ic)) << ic;
}
