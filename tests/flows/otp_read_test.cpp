// The OTP's read side: the VD table scans and the usage they give, the ECC
// corrections, the lock test, and the dump of the latest blocks.
#include <gtest/gtest.h>

#include <tv/vendor_constants.h>

#include "config/ConfigBlock.h"
#include "config/Descriptor.h"
#include "otp_bench.h"
#include "support/otp_image.h"

#include <platform/msgbox.h>
#include <platform/paths.h>

#include <fstream>
#include <iterator>

namespace {

using flowtest::OtpBench;
using tvtest::Bytes;
using tvtest::operator+;

constexpr BYTE kCode = 0x55, kConfig = 0xAA, kRetired = 0xFF, kZ = 'Z';
constexpr BYTE kIcType = 24;

class OtpRead : public OtpBench {};

TEST_F(OtpRead, UsageCountsUpToTheTopUsedEntryRetiredOnesIncluded) {
  struct {
    std::vector<std::tuple<int, WORD, WORD, BYTE>> entries;  // added to those before
    size_t image;
    int used, freeEntries;
    const wchar_t* text;
  } cases[] = {
      {{}, 4000, 0, 16, L"Used OTP Space: 0.00 KB Free OTP Space: 15.84 KB Remaining Programmable Times: 4."},
      {{}, 0, 0, 16, L"Used OTP Space: 0.00 KB, Remain OTP Space: 15.84 KB."},
      {{{0, 0, 6000, kCode}, {1, 6000, 200, kConfig}}, 4000, 6200, 14,
       L"Used OTP Space: 6.05 KB Free OTP Space: 9.79 KB Remaining Programmable Times: 2."},
      {{{2, 6200, 100, kRetired}}, 4000, 6300, 13,
       L"Used OTP Space: 6.15 KB Free OTP Space: 9.69 KB Remaining Programmable Times: 2."},
      // A damaged table claims more than the code area: nothing left, never less.
      {{{3, 0x3F00, 0x0200, kCode}}, 100, 16640, 12,
       L"Used OTP Space: 16.25 KB Free OTP Space: 0.00 KB Remaining Programmable Times: 0."},
  };
  for (const auto& c : cases) {
    for (const auto& [n, address, length, flag] : c.entries) Entry(n, address, length, flag);
    otp_.m_vecFileImage.assign(c.image, 0x5A);
    EXPECT_EQ(c.used, otp_.MP_GetOTPUsage());
    EXPECT_EQ(CString(c.text), otp_.m_strOTPText);
    EXPECT_EQ(c.freeEntries, otp_.MP_GetFreeVDCount());
  }
}

TEST_F(OtpRead, ScansFindTheHighestEntryOfTheirKind) {
  Entry(0, 0, 3000, kCode);
  Entry(1, 3000, 300, kConfig);
  Entry(2, 3300, 300, kRetired);
  Entry(3, 3600, 2000, kCode);
  Entry(4, 5600, 300, kConfig);
  EXPECT_EQ(300, otp_.MP_GetTopUsedVDLength());
  EXPECT_EQ(5600, otp_.MP_GetUsedVDAddressByLength(300));
  EXPECT_EQ(2000, otp_.MP_GetLastVDBlockLength(kVDKindCode));
  EXPECT_EQ(300, otp_.MP_GetLastVDBlockLength(kVDKindConfig));
  EXPECT_EQ(5600, otp_.MP_GetVDBlockAddressByLength(300));
  EXPECT_EQ(0, otp_.MP_GetVDBlockAddressByLength(999));
  EXPECT_EQ(3600, otp_.MP_GetLastVDBlock(kVDKindCode).Address());
  EXPECT_EQ(11, otp_.MP_GetFreeVDCount());
}

TEST_F(OtpRead, AnEntryThatCannotBeReadLooksLikeTheOneReadBeforeIt) {
  Entry(0, 0, 6000, kCode);
  Entry(1, 6000, 200, kConfig);
  FailReadAt(16240 + 5);
  // Entry 2 read blank, so entry 1 is taken for blank too.
  EXPECT_EQ(6000, otp_.MP_GetTopUsedVDLength());
}

TEST_F(OtpRead, WithoutADeviceTheScansFindNothing) {
  Entry(0, 0, 6000, kCode);
  COTPInfo_USB closed;
  EXPECT_EQ(0, closed.MP_GetTopUsedVDLength());
  EXPECT_EQ(0, closed.MP_GetUsedVDAddressByLength(0));
  EXPECT_EQ(16, closed.MP_GetFreeVDCount());
  EXPECT_EQ(0, closed.MP_GetLastVDBlockLength(kVDKindCode));
  EXPECT_EQ(0, closed.MP_FindTopValidVDEntry());
  EXPECT_EQ(0, closed.MP_GetOTPUsage());
}

TEST_F(OtpRead, AnEntryCoveredByAnEccAddressIsNotUsableWhateverItsMarker) {
  struct {
    std::vector<std::tuple<int, WORD, BYTE, BYTE>> ecc;
    int valid0, valid1, top;
  } cases[] = {
      {{}, 1, 1, 1},
      {{{0, 16240 + 2, 0x00, 0xFF}}, 0, 1, 1},
      // Only entry 0 is valid: the same answer as none.
      {{{1, 16245 + 4, 0x00, kZ}}, 0, 0, 0},
  };
  Entry(0, 0, 6000, kCode);
  Entry(1, 6000, 200, kConfig);
  for (const auto& c : cases) {
    for (const auto& [n, address, value, marker] : c.ecc) Ecc(n, address, value, marker);
    EXPECT_EQ(c.valid0, otp_.MP_OTPBlockValid(16240));
    EXPECT_EQ(c.valid1, otp_.MP_OTPBlockValid(16245));
    EXPECT_EQ(c.top, otp_.MP_FindTopValidVDEntry());
  }
}

TEST_F(OtpRead, ARangeIsReadInChunksOfAtMost4096WithItsProgress) {
  Bytes data(6000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
  Raw(100, data);
  Bytes buf(6000, 0xFF);
  ASSERT_EQ(1, otp_.OTP_ReadEx_Cmd2(100, 6000, buf.data(), 1));
  EXPECT_EQ(data, buf);
  EXPECT_EQ((std::vector<WPARAM>{64, 90}), PostedOf(WM_MP_PROGRESS));
  buf.assign(6000, 0);
  ASSERT_EQ(1, otp_.OTP_Veriry_Cmd2(100, 6000, buf.data()));
  EXPECT_EQ(data, buf);
  EXPECT_EQ((std::vector<WPARAM>{64, 90}), PostedOf(WM_MP_PROGRESS)) << "none for the verify";
  EXPECT_EQ(0, otp_.OTP_ReadEx_Cmd2(100, 0, buf.data(), 1)) << "nothing to read";
  EXPECT_EQ(41735, g_nLastStatus.load());
}

TEST_F(OtpRead, EccEntriesInUseReplaceTheirBytesTheLaterOneWinning) {
  Ecc(0, 110, 0x11, kZ);
  Ecc(1, 120, 0x22, 0xFF);  // retired
  Ecc(2, 110, 0x33, kZ);
  Ecc(3, 99, 0x44, kZ);     // before the range
  Ecc(4, 200, 0x55, kZ);    // just past it
  Ecc(5, 150, 0x00, kZ);    // reserved: its value is 0 until programmed
  Bytes buf(100, 0xEE);
  ASSERT_EQ(1, otp_.MP_OTPGetCorrectCodeData(100, 100, buf.data()));
  Bytes want(100, 0xEE);
  want[10] = 0x33;
  want[50] = 0x00;
  EXPECT_EQ(want, buf);

  FailReadAt(16320 + 4 * 2);
  EXPECT_EQ(0, otp_.MP_OTPGetCorrectCodeData(100, 100, buf.data())) << "a correction may be missing";
}

TEST_F(OtpRead, TheLockBitRefusesProgrammingAndAnUnreadableRegisterCountsAsLocked) {
  EXPECT_EQ(1, otp_.MP_OTPWriteEnale());
  Configure([](sim::OtpSettings& s) { s.locked = true; });
  EXPECT_EQ(0, otp_.MP_OTPWriteEnale());
  Configure([](sim::OtpSettings& s) { s.locked = false; });
  COTPInfo_USB closed;
  EXPECT_EQ(0, closed.MP_OTPWriteEnale());
}

// Records of the types no family knows: they parse as they stand.
std::function<void(tvtest::BlockWriter&)> Records(std::vector<Bytes> records) {
  return [records](tvtest::BlockWriter& w) {
    for (const Bytes& r : records) w.Record(r[0], Bytes(r.begin() + 1, r.end()));
  };
}
tvtest::OtpImage MakeImage(size_t codeData, std::vector<Bytes> records, BYTE blockKind = 2) {
  return tvtest::MakeOtpImage(kIcType, codeData, Records(std::move(records)), blockKind);
}

class OtpDump : public OtpBench {
 protected:
  // The blocks back to back from 0, code in entry 0, config in entry 1.
  void Program(const tvtest::OtpImage& im) {
    Raw(0, im.code);
    Raw(static_cast<DWORD>(im.code.size()), im.config);
    Entry(0, 0, static_cast<WORD>(im.code.size()), kCode);
    Entry(1, static_cast<WORD>(im.code.size()), static_cast<WORD>(im.config.size()), kConfig);
  }
  Bytes ReadBack() { return {otp_.m_vecReadBack.begin(), otp_.m_vecReadBack.end()}; }
};

TEST_F(OtpDump, TheDumpIsTheImageTheBlocksCameFromWithTheEccApplied) {
  const tvtest::OtpImage im = MakeImage(5977, {{0x7A, 'A', 0, 'B', 0}, {0x7B, 1, 2, 3, 4, 5, 6}, {0x7C, 7, 7}});
  ASSERT_EQ(6000u, im.code.size());
  Program(im);
  // A byte of the code that did not program, repaired by its ECC entry.
  const BYTE good = im.code[4200];
  Raw(4200, {static_cast<BYTE>(good & 0x0F)});
  Ecc(0, 4200, good, kZ);

  ASSERT_EQ(1, otp_.OTP_Read());
  EXPECT_EQ(im.bytes, ReadBack());
  EXPECT_EQ(41929, g_nLastStatus.load());
  const auto progress = PostedOf(WM_MP_PROGRESS);
  EXPECT_EQ((std::vector<WPARAM>{64, 90, 100}), progress) << "progress for the code block only";

  // It parses as an image again: every record found, none skipped.
  CConfigBlock block;
  ASSERT_NE(nullptr, block.Load(ReadBack()));
  int records = 0;
  const WalkResult r = block.WalkDescriptors([&](CDescriptor&) { return ++records, true; });
  EXPECT_EQ(WalkEnd::Done, r.end);
  EXPECT_EQ(0, r.nSkipped);
  EXPECT_EQ(4, records) << "the code record and three config records";
}

TEST_F(OtpDump, TheHeaderOfTwoBlocksIsPatchedFromTheConfigBlock) {
  // An image of another block kind: only bytes 2 and 5 tell the dump from it.
  const tvtest::OtpImage im = MakeImage(5977, {Bytes(1, 0x7A) + Bytes(93, 9), Bytes(1, 0x7B) + Bytes(93, 8), Bytes(1, 0x7C) + Bytes(93, 7)}, 1);
  ASSERT_EQ(300u, im.config.size());
  Program(im);
  ASSERT_EQ(1, otp_.OTP_Read());
  const Bytes rb = ReadBack();
  ASSERT_EQ(6285u, rb.size());
  EXPECT_EQ(6285, GetLE16(&rb[3]));
  EXPECT_EQ(kIcType << 3 | 2, rb[2]);
  EXPECT_EQ(6, rb[5]) << "HW AP, EEPROM information, code and three config records";
  EXPECT_TRUE(std::equal(rb.begin() + 6, rb.end(), im.bytes.begin() + 6));
}

TEST_F(OtpDump, BlocksOfOneLengthAreEachReadFromTheirOwnEntry) {
  const tvtest::OtpImage im = MakeImage(40, {Bytes(1, 0x7A) + Bytes(46, 0x3C)});
  ASSERT_EQ(im.code.size(), im.config.size());
  Program(im);
  ASSERT_EQ(1, otp_.OTP_Read());
  EXPECT_EQ(im.bytes, ReadBack());
}

TEST_F(OtpDump, OneBlockAloneIsTheDump) {
  const tvtest::OtpImage im = MakeImage(100, {Bytes{0x7A, 1}});
  Raw(500, im.config);
  Entry(0, 500, static_cast<WORD>(im.config.size()), kConfig);
  ASSERT_EQ(1, otp_.OTP_Read());
  EXPECT_EQ(im.config, ReadBack());
}

TEST_F(OtpDump, FailuresPostTheirStatusAndPassNothing) {
  struct {
    const char* what;
    std::function<void(OtpDump&)> setup;
    INT32 status;
  } cases[] = {
      {"blank", [](OtpDump&) {}, 41933},
      {"config shorter than its header", [](OtpDump& t) { t.Entry(1, 100, 10, kConfig); }, 41928},
      {"block past the code area", [](OtpDump& t) { t.Entry(0, 16200, 100, kCode); }, 41928},
      {"chunk unreadable",
       [](OtpDump& t) {
         t.Entry(0, 0, 5000, kCode);
         t.FailReadAt(4096);
       },
       41928},
      {"an entry unreadable",
       [](OtpDump& t) {
         t.Entry(0, 0, 5000, kCode);
         t.Entry(1, 5000, 100, kConfig);
         t.FailReadAt(16240);
       },
       41928},
      {"ECC table unreadable",
       [](OtpDump& t) {
         t.Entry(0, 0, 5000, kCode);
         t.FailReadAt(16320 + 4 * 15);
       },
       41928},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SetOtpBytes(Otp(), 0, std::vector<std::uint8_t>(16384, 0));
    c.setup(*this);
    g_nLastStatus = 0;
    EXPECT_EQ(0, otp_.OTP_Read());
    EXPECT_EQ(c.status, g_nLastStatus.load());
    const auto passes = PostedOf(WM_MP_PASS);
    EXPECT_TRUE(passes.empty());
    sim::ChipFaults::Clear();
  }
}

TEST_F(OtpDump, TheConsoleDumpWritesTheFileOrFails) {
  const tvtest::OtpImage im = MakeImage(100, {Bytes{0x7A, 1}});
  Program(im);
  tvtest::TempDir dir;
  const auto path = [&](const std::string& rel) {
    return CString(platform::FromHostPath((dir.Path() / rel).string()).c_str());
  };
  ASSERT_EQ(1, otp_.Silence_OTPReadBin(path("sub\\dump.bin")));
  std::ifstream in(dir.Path() / "sub" / "dump.bin", std::ios::binary);
  EXPECT_EQ(im.bytes, Bytes(std::istreambuf_iterator<char>(in), {}));
  // A folder that cannot be made (a file is in the way): no dump.
  std::ofstream(dir.Path() / "file") << "x";
  platform::msgbox::Script boxes;
  ASSERT_EQ(1, otp_.MP_OpenDevice(0));
  EXPECT_EQ(0, otp_.Silence_OTPReadBin(path("file\\dump.bin")));
  EXPECT_EQ(41938, g_nLastStatus.load());
}

TEST_F(OtpDump, TheSlotsAnOtpCannotOfferAnswerNotSupported) {
  CDevFlow& flow = otp_;
  g_nLastStatus = 0;
  EXPECT_EQ(0, flow.Erase());
  EXPECT_EQ(41500, g_nLastStatus.load());
  for (auto slot : {+[](CDevFlow& f) { return f.Silence_VerifyBin(L"x"); },
                    +[](CDevFlow& f) { return f.Silence_ReadHex(L"x"); }, +[](CDevFlow& f) { return f.EraseEx(1); }}) {
    g_nLastStatus = 0;
    EXPECT_EQ(0, slot(flow));
    EXPECT_EQ(41500, g_nLastStatus.load());
  }
}

}  // namespace
