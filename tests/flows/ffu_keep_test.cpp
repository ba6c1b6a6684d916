// The devices of the copy and keep lists: the type-0x50 record of the
// flash's block and the 4 KB at 0x1F000 survive a download; whatever cannot
// be kept refuses the download before anything is erased.
#include <gtest/gtest.h>
#include <win/user.h>

#include "ffu_bench.h"
#include "flows/FlashDownloadLists.h"

namespace {

using flowtest::FfuBench;
using flowtest::FfuImage;
using flowtest::kBlockAt;
using flowtest::kKeptAt;
using flowtest::LongRecord;
using tvtest::BlockWriter;
using tvtest::Bytes;
using tvtest::operator+;

// Images of this size stop at 0x10000 and never reach the kept 4 KB at 0x1F000.
constexpr DWORD kSize = 0x10000;
const Bytes kDevicePayload = tvtest::Hex("11 22 33 44 55 66 77 88 99 AA BB CC");
// Same length as the device's payload but other bytes, so a comparison tells which record ended up
// in the flash.
const Bytes kImagePayload = tvtest::Hex("01 02 03 04 05 06 07 08 09 0A 0B 0C");
// The first byte, 05, counts the whole record, itself included.
const Bytes kFirstRecord = tvtest::Hex("05 02 61 62 63");  // a normal record before it

VidPidPair ListDevice(int list) { return LoadFlashList(list).at(0); }

class FfuCopy : public FfuBench {
 protected:
  FfuCopy() : FfuBench(ListDevice(kCopyListResource).wVid, ListDevice(kCopyListResource).wPid) {}
  void SetUp() override {
    FfuBench::SetUp();
    // The long record sits behind a normal one, so the code has to step over five bytes to find
    // it.
    SetFlash(kBlockAt, BlockWriter(0x55, 0).Raw(kFirstRecord).Raw(LongRecord(kDevicePayload)).Build());
    flow_.m_vecFileImage.clear();
  }
  // Runs the download; 1, or the id of the one FAIL, checking that a refusal erased nothing.
  INT32 Download(const Bytes& image) {
    flow_.m_vecFileImage = image;
    const Bytes before = Flash(0, kSize);
    sim::SpiFlash::ClearEvents(name_);
    const size_t earlier = PostedOf(WM_MP_FAIL).size();
    const int r = flow_.FFU_Download();
    const auto fails = PostedOf(WM_MP_FAIL);
    // -1 marks a return value and FAIL posts that do not agree: a pass with a new FAIL, or a
    // refusal without exactly one.
    if (r == 1) return fails.size() == earlier ? 1 : -1;
    EXPECT_EQ(0u, Erases());
    EXPECT_EQ(before, Flash(0, kSize)) << "the flash is untouched";
    return fails.size() == earlier + 1 ? static_cast<INT32>(fails.back()) : -1;
  }
  // The offset counts from the block's start: the tests look for the total length at 3, the record
  // count at 5 and the first record at 6.
  Bytes FlashBlock(size_t at, size_t n) { return Flash(kBlockAt + static_cast<DWORD>(at), static_cast<DWORD>(n)); }
};

TEST_F(FfuCopy, TheDevicesRecordReplacesTheImagesOfTheSameLength) {
  ASSERT_EQ(1, Download(FfuImage(kSize, BlockWriter(0x55, 0).Raw(LongRecord(kImagePayload)).Build())));
  // Twelve payload bytes and the four-byte header FF 50 10 00 make 16.
  EXPECT_EQ(LongRecord(kDevicePayload), FlashBlock(6, 16));
  EXPECT_EQ(1, FlashBlock(5, 1)[0]) << "the record count stays";
}

TEST_F(FfuCopy, WithoutOneInTheImageTheRecordIsAppended) {
  const Bytes block = BlockWriter(0x55, 0).Raw(kFirstRecord).Build();
  ASSERT_EQ(1, Download(FfuImage(kSize, block)));
  // The first record takes offsets 6 to 10, so the appended one starts at 11 and ends at 26.
  EXPECT_EQ(kFirstRecord + LongRecord(kDevicePayload), FlashBlock(6, 5 + 16));
  EXPECT_EQ(2, FlashBlock(5, 1)[0]);
  EXPECT_EQ(block[3], FlashBlock(3, 1)[0]) << "the total length is not changed";
}

TEST_F(FfuCopy, WhatWouldSpoilTheImageRefusesTheDownload) {
  const Bytes shorter = tvtest::Hex("01 02 03 04 05 06 07 08");
  Bytes occupied = FfuImage(kSize, BlockWriter(0x55, 0).Raw(kFirstRecord).Build());
  // Offset 14 lies inside the 16 bytes from 11 on that the appended record would need, so they are
  // not all blank.
  occupied[kBlockAt + 6 + 5 + 3] = 0x00;  // code right after the records
  const Bytes whole = FfuImage(kSize);
  // All cases end in 41531. The shorter record is 12 bytes against the device's 16; a length of 0
  // would never lead on to a next record; FF 50 00 20 claims 0x2000 bytes in a block of 0x1000.
  struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      {"a record of another length", FfuImage(kSize, BlockWriter(0x55, 0).Raw(LongRecord(shorter)).Build())},
      {"no blank space after the records", occupied},
      {"a record of length 0", FfuImage(kSize, BlockWriter(0x55, 0).Raw(tvtest::Hex("00 01")).Raw(kFirstRecord).Build())},
      {"a long record past the block", FfuImage(kSize, BlockWriter(0x55, 0).Raw(tvtest::Hex("FF 50 00 20")).Build())},
      {"an image that ends inside the block", Bytes(whole.begin(), whole.begin() + kBlockAt + 8)},
      {"an image that ends before it", Bytes(kBlockAt, 0xFF)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(41531, Download(c.image));
  }
}

TEST_F(FfuCopy, AFailedReadOfTheBlockRefusesTheDownload) {
  flowtest::FailReadsAt(name_, kBlockAt);
  // The script records message boxes; the failed read must be reported only by its FAIL post,
  // unlike the missing block in the next test.
  platform::msgbox::Script script;
  EXPECT_EQ(spiid::kReadFail, Download(FfuImage(kSize)));
  EXPECT_TRUE(script.Shown().empty()) << "a read that failed is not a missing block";
}

TEST_F(FfuCopy, AFlashWithoutABlockIsSaidAndDownloadedWithoutTheCopy) {
  // Zeros at the start remove the block, so there is no device record to copy and the image's own
  // record must arrive unchanged.
  SetFlash(kBlockAt, Bytes(16, 0x00));
  platform::msgbox::Script script;
  script.Answer(IDOK);
  const Bytes image = FfuImage(kSize, BlockWriter(0x55, 0).Raw(LongRecord(kImagePayload)).Build());
  ASSERT_EQ(1, Download(image));
  const auto shown = script.Shown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(L"SPI code not exist.", shown[0].text);
  EXPECT_EQ(L"Error", shown[0].caption);
  EXPECT_EQ(static_cast<UINT>(MB_OK), shown[0].type);
  EXPECT_EQ(nullptr, shown[0].owner);
  EXPECT_EQ(LongRecord(kImagePayload), FlashBlock(6, 16));
}

// The reader of the flash's record, on blocks whose lengths cannot be right.
TEST_F(FfuCopy, TheRecordReaderStaysInsideItsBuffers) {
  Bytes big(20, 0x42);
  Bytes past = BlockWriter(0x55, 0).Raw(tvtest::Hex("FF 50 F0 0F")).Build();  // 4080 bytes from offset 6
  struct Case {
    const char* name;
    Bytes block;
    int result;
  } cases[] = {
      {"the record", BlockWriter(0x55, 0).Raw(kFirstRecord).Raw(LongRecord(kDevicePayload)).Build(), 1},
      {"length 0", BlockWriter(0x55, 0).Raw(tvtest::Hex("00")).Raw(LongRecord(kDevicePayload)).Build(), 0},
      {"length 1", BlockWriter(0x55, 0).Raw(tvtest::Hex("01")).Raw(LongRecord(kDevicePayload)).Build(), 0},
      {"long length 3", BlockWriter(0x55, 0).Raw(tvtest::Hex("FF 50 03 00")).Build(), 0},
      {"past the 4096 bytes", past, 0},
      {"a payload over the capacity", BlockWriter(0x55, 0).Raw(LongRecord(big)).Build(), 0},
      {"more records counted than there are", BlockWriter(0x55, 0).Count(255).Raw(kFirstRecord).Build(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Blanked first, because a shorter block would leave bytes of the case before it behind.
    SetFlash(kBlockAt, Bytes(4096, 0xFF));
    SetFlash(kBlockAt, c.block);
    if (c.block.size() > 4096) continue;
    BYTE out[16] = {};
    // len carries the capacity in and the payload length out: 16 becomes 12 on success and stays
    // 16 when the reader refuses.
    WORD len = sizeof out;
    EXPECT_EQ(c.result, flow_.ReadSPIConfigRecord(out, len));
    if (c.result) {
      EXPECT_EQ(kDevicePayload.size(), len);
      EXPECT_EQ(kDevicePayload, Bytes(out, out + len));
    } else {
      EXPECT_EQ(sizeof out, len) << "nothing copied";
      EXPECT_EQ(Bytes(16, 0), Bytes(out, out + 16));
    }
  }
  // Blank bytes where a counted record should be read as a long record past the buffer.
  SetFlash(kBlockAt, Bytes(4096, 0xFF));
  SetFlash(kBlockAt, BlockWriter(0x55, 0).Count(255).Build());
  BYTE out[16] = {};
  WORD len = sizeof out;
  EXPECT_EQ(0, flow_.ReadSPIConfigRecord(out, len));
}

class FfuKeep : public FfuBench {
 protected:
  FfuKeep() : FfuBench(ListDevice(kKeepListResource).wVid, ListDevice(kKeepListResource).wPid) {}
  static Bytes Kept() {
    Bytes k(4096);
    // Starts A5 A6 A3, while the image pattern has 03 0A 11 at 0x1F000, so kept and downloaded
    // bytes cannot be confused.
    for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<BYTE>(0xA5 ^ (i * 3));
    return k;
  }
};

TEST_F(FfuKeep, TheBlockAt1F000SurvivesTheDownload) {
  SetFlash(kKeptAt, Kept());
  // A 128 KB image covers 0x1F000 to 0x1FFFF, so without the keeping its pattern would overwrite
  // these bytes.
  Bytes image = FfuImage(0x20000);
  flow_.m_vecFileImage = image;
  ASSERT_EQ(1, flow_.FFU_Download());
  EXPECT_EQ(Kept(), Flash(kKeptAt, 4096));
  EXPECT_EQ(Bytes(image.begin(), image.begin() + kKeptAt), Flash(0, kKeptAt));
}

TEST_F(FfuKeep, WhatCannotBeKeptRefusesTheDownloadBeforeTheErase) {
  struct Case {
    const char* name;
    DWORD size;
    bool failRead;
    INT32 status;
  } cases[] = {{"the read fails", 0x20000, true, spiid::kReadFail}, {"a 64 KB image", 0x10000, false, 41531}};
  // The 64 KB image ends at 0x10000, before the kept block, so there is no place in it to put the
  // data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFlash(kKeptAt, Kept());
    if (c.failRead) flowtest::FailReadsAt(name_, kKeptAt);
    flow_.m_vecFileImage = FfuImage(c.size);
    const Bytes before = Flash(0, 0x20000);
    sim::SpiFlash::ClearEvents(name_);
    EXPECT_EQ(0, flow_.FFU_Download());
    EXPECT_EQ(static_cast<WPARAM>(c.status), PostedOf(WM_MP_FAIL).back());
    EXPECT_EQ(0u, Erases());
    EXPECT_EQ(before, Flash(0, 0x20000));
    // Removed here so the next case reads normally and can fail only for its image size.
    sim::UsbBus::Get().SetFaultHook(name_, nullptr);
  }
}

}  // namespace
