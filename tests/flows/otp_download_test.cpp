// The OTP download: the image split into its VD blocks, each written, the
// reset into the code, and what the read side gets back.
#include <gtest/gtest.h>

#include "otp_bench.h"
#include "support/otp_image.h"

namespace {

using flowtest::OtpBench;
using tvtest::Bytes;
using tvtest::operator+;

constexpr BYTE kIcType = 21;

class OtpDownload : public OtpBench {
 protected:
  bool OtpDevice() const override { return true; }
  void TearDown() override {
    OtpBench::TearDown();
    g_dwResetOption = kResetOptInitial;
  }
  int Download(const Bytes& image) {
    otp_.m_vecFileImage = image;
    otp_.m_byFwICType = kIcType;
    return otp_.OTP_Download();
  }
  Bytes VD(int n) { return OtpBytes(16240 + 5 * n, 5); }
  static Bytes Entry5(WORD a, WORD l, BYTE f) { return {BYTE(a >> 8), BYTE(a), BYTE(l >> 8), BYTE(l), f}; }
  std::uint32_t Writes() { return sim::OtpCells::Writes(name_); }
};

tvtest::OtpImage ImageWithRecords(size_t code, BYTE blockKind = 2) {
  return tvtest::MakeOtpImage(kIcType, code, [](tvtest::BlockWriter& w) {
    w.Record(0x7A, tvtest::Fill(30, 1)).Record(0x7B, tvtest::Fill(20, 2)).Record(0x7C, tvtest::Fill(10, 3));
  }, blockKind);
}

TEST_F(OtpDownload, TheCodeBlockThenTheConfigBlockAreWrittenAndTheCodeBoots) {
  const tvtest::OtpImage im = ImageWithRecords(5977);
  ASSERT_EQ(6000u, im.code.size());
  ASSERT_EQ(1, Download(im.bytes));
  EXPECT_EQ(Entry5(0, 6000, 0x55), VD(0));
  EXPECT_EQ(Entry5(6000, static_cast<WORD>(im.config.size()), 0xAA), VD(1));
  EXPECT_EQ(im.code, OtpBytes(0, 6000)) << "the block as the block rule makes it";
  EXPECT_EQ(im.config, OtpBytes(6000, static_cast<DWORD>(im.config.size())));
  EXPECT_EQ(0, g_nLastStatus.load()) << "PASS 41931 leaves no status";
  EXPECT_EQ((std::vector<WPARAM>{41931}), PostedOf(WM_MP_PASS));
  // Progress 10 to 90 while the code block is programmed, then 100.
  EXPECT_EQ((std::vector<WPARAM>{64, 90, 100}), PostedOf(WM_MP_PROGRESS));

  EXPECT_EQ(sim::ChipMode::kOtpCode, sim::ChipResets::Mode(name_));
  std::array<std::uint8_t, 8> version{};
  std::copy_n(im.code.begin() + 283, 8, version.begin());
  EXPECT_EQ(version, sim::FindChipModel(name_)->RunningCodeVersion());

  ASSERT_EQ(1, otp_.OTP_Read());
  EXPECT_EQ(im.bytes, Bytes(otp_.m_vecReadBack.begin(), otp_.m_vecReadBack.end())) << "the round trip";
}

TEST_F(OtpDownload, AnImageWithoutACodeRecordIsOneConfigBlockItsHeadUnchanged) {
  tvtest::BlockWriter w(0x60, kIcType, 1);
  w.HwAp(tv::HwApIdFor(kIcType), 0x1060).Eep(0).Record(0x7A, tvtest::Fill(30, 1));
  const Bytes image = w.Build() + Bytes(100, 0x77);  // bytes behind the block are not written
  ASSERT_EQ(1, Download(image));
  const WORD total = static_cast<WORD>(image[3] | image[4] << 8);
  EXPECT_EQ(Entry5(0, total, 0xAA), VD(0));
  EXPECT_EQ(Bytes(image.begin(), image.begin() + total), OtpBytes(0, total));
  EXPECT_EQ(Bytes(5, 0), VD(1));
}

TEST_F(OtpDownload, AnImageThatGivesNoUsableBlockProgramsNothing) {
  const tvtest::OtpImage good = ImageWithRecords(200);
  struct {
    const char* what;
    Bytes image;
  } cases[] = {
      {"no tag", [&] { Bytes b = good.bytes; b[1] = 0x5A; return b; }()},
      {"code record past the file", Bytes(good.bytes.begin(), good.bytes.begin() + 100)},
      {"total below the code record", [&] { Bytes b = good.bytes; PutLE16(&b[3], 120); return b; }()},
      {"header only", tvtest::BlockWriter(0x60, kIcType).Build()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(0, Download(c.image));
    EXPECT_EQ(41925, g_nLastStatus.load());
    EXPECT_TRUE(PostedOf(WM_MP_PASS).empty()) << "none in any case";
    EXPECT_EQ(0u, Writes());
    ASSERT_EQ(1, otp_.MP_OpenDevice(0));
  }
}

TEST_F(OtpDownload, TheBlocksAreMadeByTheBlockRule) {
  const tvtest::OtpImage im = ImageWithRecords(500, 1);
  otp_.m_vecFileImage = im.bytes;
  otp_.m_byFwICType = kIcType;
  ASSERT_EQ(kVDBlockMade, otp_.MakeVDBlock(kVDBlockCode));
  EXPECT_EQ(im.code, otp_.m_vecVDCodeBlock);
  EXPECT_EQ(im.code, otp_.m_vecWorkImage);
  EXPECT_EQ(kVDKindCode, g_byOTPVDKind);
  EXPECT_EQ(im.code.size(), g_wOTPVDBlockLen);
  EXPECT_EQ(static_cast<int>(im.code.size()), otp_.m_nUsedOTPBytes);
  ASSERT_EQ(kVDBlockMade, otp_.MakeVDBlock(kVDBlockConfig));
  EXPECT_EQ(im.config, otp_.m_vecVDConfigBlock);
  EXPECT_EQ(im.bytes[5] + 1, otp_.m_vecVDConfigBlock[5]) << "the image's count plus one, as written";
  EXPECT_EQ(kVDKindConfig, g_byOTPVDKind);

  tvtest::BlockWriter noCode(0x60, kIcType);
  otp_.m_vecFileImage = noCode.HwAp(tv::HwApIdFor(kIcType), 0x1060).Eep(0).Record(0x7A, Bytes(4, 1)).Build();
  EXPECT_EQ(kVDBlockNone, otp_.MakeVDBlock(kVDBlockCode));
  EXPECT_EQ(im.code.size(), g_wOTPVDBlockLen) << "the block the record held";
}

TEST_F(OtpDownload, WithoutTheResetOptionTheDeviceStaysInItsRom) {
  g_dwResetOption = kResetOptInitial & ~kResetOptNewCode;
  ASSERT_EQ(1, Download(ImageWithRecords(400).bytes));
  EXPECT_EQ(sim::ChipMode::kRom, sim::ChipResets::Mode(name_));
}

}  // namespace
