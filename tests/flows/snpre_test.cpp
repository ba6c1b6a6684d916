// The serial-number step before a download: nothing without "SaveSN", the
// serial in the string record or the serial-number record, the OTP image
// padded and cut, and copies that stay inside both buffers.
#include <gtest/gtest.h>
#include <win/console.h>

#include <algorithm>

#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "flows/FlashInfo.h"
#include "flows/TraceLog.h"
#include "support/block_writer.h"

namespace {

using tvtest::BlockWriter;
using tvtest::Bytes;

// Runs PreActionForOmbrix on a flow whose image, serial, memory type, config area and settings
// each test chooses. Layout supplies the config area's address and size through the IC-type table,
// Settings switches the step on and selects the record. The step rewrites m_vecFileImage in place
// and returns 1 or 0. The status is passed in with this preset, which must remain on success and
// become 41713 on failure.
constexpr INT32 kPreset = 41755;

class SnPre : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetConfigGlobals();
    g_pConfigFile = new CIniFile(CString());
    flow_.m_strSN = L"SN0042";
    InitTraceLog();
  }
  void TearDown() override {
    CloseTraceLog();
    DeleteICTypeTables();
    ResetConfigGlobals();
    g_nMemoryType = 0;
  }
  static void Layout(DWORD address, DWORD size) {
    // Held until the text is loaded, so no other thread using this lock meets a half-filled table.
    ICTypeTableGuard lock(ICTypeTableLock());
    CICTypeIni* t = ResetICTypeTable();
    CString text;
    text.Format(L"[Vendor Info M1]\nTagAddress=0xEFFE\nConfigAddress=%u\nConfigSize=%u\n", address, size);
    t->LoadFromText(text);
  }
  static void Settings(int saveSn, int snAddress) {
    SetConfigInt(cfg::kSection, "SaveSN", saveSn);
    SetConfigInt(cfg::kSection, "SN Address", snAddress);
  }
  // An OTP image: the block at 0, code after it.
  static Bytes OtpImage(size_t size) {
    // The filler differs from the 0xFF used for padding, so the end of the original image stays
    // visible.
    Bytes image(size, 0x3C);
    const Bytes block = BlockWriter(0x60, 0).Build();
    std::copy(block.begin(), block.end(), image.begin());
    return image;
  }
  static bool Contains(const Bytes& image, const std::string& text) {
    return std::search(image.begin(), image.end(), text.begin(), text.end()) != image.end();
  }

  CSPIFlashInfo_USB flow_;
  INT32 status_ = kPreset;
  win::console::Capture out_;
};

TEST_F(SnPre, WithoutSaveSnNothingChanges) {
  Layout(0, 16384);
  for (int memory : {0, 6}) {
    g_nMemoryType = memory;
    Settings(0, 0);
    flow_.m_vecFileImage = OtpImage(3000);
    // A marker for the read-back buffer, which the step must leave alone as well when "SaveSN" is
    // off.
    flow_.m_vecReadBack.assign(7, 0x77);
    const Bytes image = flow_.m_vecFileImage;
    EXPECT_EQ(1, flow_.PreActionForOmbrix(status_)) << memory;
    EXPECT_EQ(image, flow_.m_vecFileImage) << memory;
    EXPECT_EQ(Bytes(7, 0x77), flow_.m_vecReadBack) << memory;
    EXPECT_EQ(kPreset, status_);
  }
}

TEST_F(SnPre, TheSerialGoesIntoTheRecordTheSettingNames) {
  Layout(0xF000, 0x1000);
  for (int byAddress : {0, 1}) {
    SCOPED_TRACE(byAddress);
    Settings(1, byAddress);
    Bytes image(0x10000, 0xFF);
    const Bytes block = BlockWriter(0x55, 0).Build();
    // The block sits at the config address; 0xF000 plus the size 0x1000 ends exactly at the
    // image's end, so the slice taken below is the whole config area.
    std::copy(block.begin(), block.end(), image.begin() + 0xF000);
    flow_.m_vecFileImage = image;
    ASSERT_EQ(1, flow_.PreActionForOmbrix(status_));
    EXPECT_EQ(kPreset, status_);
    EXPECT_EQ(0x10000u, flow_.GetFileImageSize()) << "an SPI image keeps its size";
    const Bytes rebuilt(flow_.m_vecFileImage.begin() + 0xF000, flow_.m_vecFileImage.end());
    // The serial may be stored with one or two bytes per character. The wide literal is split
    // because "\0" followed directly by a digit would be read as one octal escape, and its length
    // 12 is given because it contains zero bytes.
    EXPECT_TRUE(Contains(rebuilt, "SN0042") || Contains(rebuilt, std::string("S\0N\0" "0\0" "0\0" "4\0" "2\0", 12)));
    // The record type in the rebuilt block: 1 (string) or 3 (serial number), after the 6-byte header.
    bool typed = false;
    // Each record starts with its length, then its type, and the length leads to the next record.
    // The walk stops at 0xFF padding and at lengths below 2, since a length of 0 would never move
    // on.
    for (size_t at = 6; at + 1 < rebuilt.size() && rebuilt[at] != 0xFF && rebuilt[at] >= 2; at += rebuilt[at])
      typed = typed || rebuilt[at + 1] == (byAddress ? 3 : 1);
    EXPECT_TRUE(typed);
  }
}

TEST_F(SnPre, AnOtpImageIsPaddedToTheConfigSizeThenCutToTheDownloadLength) {
  g_nMemoryType = 6;
  Layout(0, 16384);
  Settings(1, 0);
  flow_.m_vecFileImage = OtpImage(3000);
  ASSERT_EQ(1, flow_.PreActionForOmbrix(status_));
  // Checked first, so the size comparison below cannot pass with both sides 0.
  ASSERT_GT(flow_.m_wDownloadLen, 0);
  EXPECT_EQ(flow_.m_wDownloadLen, flow_.GetFileImageSize());
  EXPECT_TRUE(flow_.m_vecReadBack.empty());
  EXPECT_TRUE(Contains(flow_.m_vecFileImage, "SN0042") ||
              Contains(flow_.m_vecFileImage, std::string("S\0N\0" "0\0" "0\0" "4\0" "2\0", 12)));
}

TEST_F(SnPre, ASerialThatIsNotWrittenFailsAfterThePad) {
  g_nMemoryType = 6;
  Layout(0, 16384);
  Settings(1, 0);
  // 49 characters are more than the writer accepts, so the step fails after the image has already
  // been padded.
  flow_.m_strSN = CString(std::wstring(49, L'7').c_str());
  flow_.m_vecFileImage = OtpImage(3000);
  EXPECT_EQ(0, flow_.PreActionForOmbrix(status_));
  EXPECT_EQ(41713, status_);
  EXPECT_NE(std::string::npos, out_.Text().find("Save SN Fail"));
  // The pad stays in place after the failure: 3000 bytes of the original, then 13384 bytes of
  // 0xFF. The size must be certain before the iterators below go that far.
  ASSERT_EQ(16384u, flow_.GetFileImageSize());
  EXPECT_EQ(OtpImage(3000), Bytes(flow_.m_vecFileImage.begin(), flow_.m_vecFileImage.begin() + 3000));
  EXPECT_TRUE(std::all_of(flow_.m_vecFileImage.begin() + 3000, flow_.m_vecFileImage.end(), [](BYTE b) { return b == 0xFF; }));
}

// Sizes that do not fit each other: nothing is copied past a buffer.
TEST_F(SnPre, ThePadAndTheCutStayInsideTheirBuffers) {
  g_nMemoryType = 6;
  struct Case {
    const char* name;
    DWORD configSize;
    size_t image;
    int snAddress;
    WORD lastLength;  // the download length the last parse left
    int result;
    size_t size;  // the image afterwards; 0: the download length
  } cases[] = {
      {"an image longer than the config size", 16384, 20000, 0, 0, 1, 0},
      {"no config size: kept, and refused by the writer", 0, 3000, 1, 3000, 0, 3000},
      {"a download length past the image", 2048, 3000, 1, 5000, 1, 5000},
      {"no download length", 2048, 3000, 1, 0, 0, 3000},
  };
  // All cases share one flow, so image, length and status are set anew each time; a 41713 from a
  // refused case would otherwise carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout(0, c.configSize);
    Settings(1, c.snAddress);
    flow_.m_vecFileImage = OtpImage(c.image);
    flow_.m_wDownloadLen = c.lastLength;
    status_ = kPreset;
    EXPECT_EQ(c.result, flow_.PreActionForOmbrix(status_));
    EXPECT_EQ(c.result ? kPreset : 41713, status_);
    EXPECT_EQ(c.size ? c.size : flow_.m_wDownloadLen, flow_.GetFileImageSize());
    // True only for the length of 5000 with an image of 3000: the image grows and the 2000 added
    // bytes must be 0xFF, not whatever lies behind the old buffer.
    if (c.size > c.image) {
      EXPECT_TRUE(std::all_of(flow_.m_vecFileImage.begin() + static_cast<long>(c.image), flow_.m_vecFileImage.end(),
                              [](BYTE b) { return b == 0xFF; }));
    }
  }
}

// Only the lower limit is checked, as the scheduler may stretch the delay by any amount. The
// argument 0 does not shorten it.
TEST(DelayOneMicrosecond, ReturnsAfterAtLeastOneMicrosecond) {
  const auto start = std::chrono::steady_clock::now();
  DelayOneMicrosecond(0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(1));
}

}  // namespace
