// Identifying an opened device: the firmware key with the board's letter,
// the built-in image's version words and header flags, the short image, and
// the IC-type match with the firmware's IC type.
#include <gtest/gtest.h>

#include <platform/resources.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "devopen_bench.h"
#include "flows/DevIdentifyKey.h"
#include "support/block_writer.h"

namespace {

using flowtest::DevBench;
using tvtest::BlockWriter;
using tvtest::Bytes;

// Follows identification from text to flags. FirmwareKeyOf turns a device's list text into an
// image key, and WithBoardLetter adds H or L for the two-image board. The DevIdentify tests open a
// simulated device, swap the built-in image behind that key and let DEV_IdentifyDevice fill the
// flow's version words, path text and flags. The DevMatch tests put an image in m_vecFileImage
// instead and compare its IC type with the INI entry found by the chip registers.
TEST(FirmwareKey, FromTheListTextWithTheBoardsLetter) {
  struct {
    const wchar_t* text;
    const wchar_t* key;
  } cases[] = {
      {L"VID_1234&PID_00AB&REV_0001", L"FFU_1234_00AB"},
      {L"VID_2C7D&PID_5E31&REV_0100", L"FFU_2C7D_5E31"},
      {L"VID_1234&PID_00AB", L"FFU_1234"},
      {L"no ampersand", L"FFU"},
      {L"", L"FFU"},
      {L"vid_1234&pid_00ab&REV_1", L"FFUvid_1234&pid_00ab"},  // the removals are case-sensitive
  };
  // The key drops everything from the last ampersand on, whatever stands there. So
  // VID_1234&PID_00AB without a REV loses its PID and gives FFU_1234, and a text with no ampersand
  // leaves only the prefix.
  for (const auto& c : cases) EXPECT_EQ(CString(c.key), FirmwareKeyOf(c.text)) << c.text;
  CString board;
  board.Format(L"FFU_%04X_%04X", tv::kBoardVariantVendorId, tv::kBoardVariantProductId);
  // Bit 0 of the register value picks the letter: 0x01 and 0xFF give H, 0xFE gives L. A key of
  // another board comes back unchanged.
  EXPECT_EQ(board + L"H", WithBoardLetter(board, 0x01));
  EXPECT_EQ(board + L"H", WithBoardLetter(board, 0xFF));
  EXPECT_EQ(board + L"L", WithBoardLetter(board, 0xFE));
  EXPECT_EQ(CString(L"FFU_1234_00AB"), WithBoardLetter(L"FFU_1234_00AB", 0x01));
}

// An image of the given size: version bytes at 283 (or 4108 from 64 KB on)
// and a block at 0xF000 when it reaches that far.
Bytes Image(size_t size, const Bytes& version, const Bytes& block) {
  // Bytes that are not set stay 0xFF, so a missing block reads as memory kind 0xFF and tag 0xFF.
  Bytes img(size, 0xFF);
  const size_t at = size < 0x10000 ? 283 : 4108;
  // Eight version bytes at 283 need a size of at least 291. A smaller image gets none of them
  // rather than a cut-off part.
  if (size >= at + version.size()) std::copy(version.begin(), version.end(), img.begin() + static_cast<long>(at));
  if (size >= 0xF000 + block.size()) std::copy(block.begin(), block.end(), img.begin() + 0xF000);
  return img;
}

class DevIdentify : public DevBench {
 protected:
  // The built-in image of a board row's key.
  static void UseImage(WORD resourceId, const Bytes& image) {
    // The override replaces the resource until platform::resources::Reset, which
    // DevBench::TearDown calls.
    platform::resources::Override(L"BINARY", resourceId, {image.begin(), image.end()});
  }
  // Boards with one image have an empty letter in their row; the two-image board has one row for H
  // and one for L.
  static WORD ImageIdOf(WORD pid, const char* letter = "") {
    for (const tv::BoardRow& b : tv::kBoardRows)
      if (b.vid == tv::kMakerVendorId && b.pid == pid && std::string(b.letter) == letter) return b.imageId;
    // ADD_FAILURE records the failure and goes on, because the ASSERT macros cannot be used in a
    // function that returns a value.
    ADD_FAILURE() << "no board row";
    return 0;
  }
  void OpenA(WORD pid = tv::kDefaultProductId) {
    Plug("a", "hub1", 1, pid);
    ASSERT_EQ(1, g_pDevFlow->MP_OpenDevice(0));
  }
  static std::vector<WORD> Words() { return {std::begin(g_pDevFlow->m_wImageVersion), std::end(g_pDevFlow->m_wImageVersion)}; }
};

// The bytes 12 03 00 01 00 02 00 03 become six words: the two halves of 0x12 give 1 and 2, the
// next byte gives 3, and three big-endian pairs give 1, 2 and 3.
TEST_F(DevIdentify, TheBuiltInImageGivesVersionWordsPathTextAndHeaderFlags) {
  OpenA();
  const Bytes version = tvtest::Hex("12 03 00 01 00 02 00 03");
  // 0xF100 reaches past the block at 0xF000 but is still below 64 KB, so the version stays at 283.
  UseImage(ImageIdOf(tv::kDefaultProductId), Image(0xF100, version, BlockWriter(0x55, 25).BankCopy(0x5A).ForceUpdate(0x50).Build()));
  // A file image is loaded beforehand so that the zero size below shows that identification
  // empties it.
  g_pDevFlow->m_vecFileImage.assign(100, 0x11);
  EXPECT_EQ(1, g_pDevFlow->DEV_IdentifyDevice());
  EXPECT_EQ((std::vector<WORD>{1, 2, 3, 1, 2, 3}), Words());
  EXPECT_EQ(CString(L"Update FW version:1.203.0001-0002.0003"), g_pDevFlow->m_strPathText);
  EXPECT_EQ(g_pDevFlow->m_strPathText, g_pDevFlow->m_strFwPath);
  EXPECT_EQ(0u, g_pDevFlow->m_dwFlags[0]);
  EXPECT_EQ(1u, g_pDevFlow->m_dwFlags[1]) << "bank copy 0x5A";
  // 0x50 has bits 4 and 6 set, one for each of the two force flags.
  EXPECT_EQ(1u, g_pDevFlow->m_dwFlags[2]) << "force update bit 4";
  EXPECT_EQ(1u, g_pDevFlow->m_dwFlags[3]) << "force update bit 6";
  EXPECT_EQ(0u, g_pDevFlow->GetBuiltinImageSize());
  EXPECT_EQ(0u, g_pDevFlow->GetFileImageSize());
  EXPECT_FALSE(g_pDevFlow->m_optBuiltinBlockOffset.has_value());
  EXPECT_FALSE(g_pDevFlow->m_optFileBlockOffset.has_value());
  EXPECT_EQ(tv::kDefaultChipId.reg1, g_pDevFlow->m_byChipNibble[0]);
  EXPECT_EQ(CString(L"USB Audio Connected"), g_pDevFlow->m_strDevInfo);
}

TEST_F(DevIdentify, TheMarkerHeaderAndNoForceRecordSetTheFlagsTheOtherWay) {
  OpenA();
  // The flags start at 1, so the zeros below must have been written by this run.
  g_pDevFlow->m_dwFlags[1] = g_pDevFlow->m_dwFlags[2] = g_pDevFlow->m_dwFlags[3] = 1;
  // 0x10000 is the smallest size with its version at 4108. The memory kind is 0xFF here, and flag
  // 0 comes from the tag 0x5A beside it; the short images below have kind 0xFF without that tag
  // and leave the flag at 0.
  UseImage(ImageIdOf(tv::kDefaultProductId), Image(0x10000, tvtest::Hex("12 03 00 01 00 02 00 04"),
                                                   BlockWriter(0xFF, 21).Tag(0x5A).Build()));
  g_pDevFlow->DEV_IdentifyDevice();
  EXPECT_EQ((std::vector<WORD>{1, 2, 3, 1, 2, 4}), Words()) << "64 KB: the version at 4108";
  EXPECT_EQ(1u, g_pDevFlow->m_dwFlags[0]);
  for (size_t i : {1, 2, 3}) EXPECT_EQ(0u, g_pDevFlow->m_dwFlags[i]) << i;
}

TEST_F(DevIdentify, AShortImageHasNoVersionAndReadsAsBlankBeyondItsEnd) {
  OpenA();
  // 0x100 ends before the version, 290 is one byte short of its last byte, and 291 just holds it.
  for (size_t size : {size_t{0x100}, size_t{290}, size_t{291}}) {
    UseImage(ImageIdOf(tv::kDefaultProductId), Image(size, tvtest::Hex("12 03 00 01 00 02 00 03"), {}));
    // A leftover value shows that a short image clears the words instead of keeping the old ones.
    g_pDevFlow->m_wImageVersion[0] = 7;
    g_pDevFlow->DEV_IdentifyDevice();
    if (size < 291) {
      EXPECT_EQ(std::vector<WORD>(6, 0), Words()) << size;
      EXPECT_EQ(CString(L"Update FW version:"), g_pDevFlow->m_strPathText) << size;
    } else {
      EXPECT_EQ((std::vector<WORD>{1, 2, 3, 1, 2, 3}), Words());
    }
    EXPECT_EQ(0u, g_pDevFlow->m_dwFlags[0]) << "memory kind 0xFF, tag 0xFF";
  }
}

TEST_F(DevIdentify, TheTwoImageBoardTakesItsLetterFromRegisterFEC7) {
  const WORD pid = tv::kBoardVariantProductId;
  OpenA(pid);
  // The two images differ only in the last version byte, so the last word tells which one was
  // read.
  UseImage(ImageIdOf(pid, "H"), Image(0xF100, tvtest::Hex("12 03 00 01 00 02 00 0A"), {}));
  UseImage(ImageIdOf(pid, "L"), Image(0xF100, tvtest::Hex("12 03 00 01 00 02 00 0B"), {}));
  struct {
    BYTE reg;
    WORD lastWord;
  } cases[] = {{0x01, 0x0A}, {0x00, 0x0B}, {0x03, 0x0A}, {0xFE, 0x0B}};
  for (const auto& c : cases) {
    // The register changes while the device stays open, so each identification has to read it
    // again.
    ASSERT_TRUE(sim::SetLiveRegister("a", 0xFEC7, c.reg));
    g_pDevFlow->DEV_IdentifyDevice();
    // The whole register byte is kept, not only the bit that picks the letter.
    EXPECT_EQ(c.reg, g_byHLSelect);
    EXPECT_EQ(c.lastWord, g_pDevFlow->m_wImageVersion[5]) << int(c.reg);
  }
}

TEST_F(DevIdentify, AKeyWithoutImageFallsBackToTheDefaultImage) {
  OpenA(flowtest::kUnlistedPid);
  g_pDevFlow->DEV_IdentifyDevice();
  // The default image of the matched chip is a built-in one with the shipped versions.
  const BYTE* v = tv::kBuiltinCodeVersion;
  // The first version byte is split into halves, and the last two bytes form one big-endian word,
  // as in the tests above.
  EXPECT_EQ(v[0] >> 4, g_pDevFlow->m_wImageVersion[0]);
  EXPECT_EQ((v[6] << 8) | v[7], g_pDevFlow->m_wImageVersion[5]);
}

// The chip's INI entry with this IC type; the firmware's block says its own.
class DevMatch : public DevBench {
 protected:
  void SetUp() override {
    DevBench::SetUp();
    // The global outlives the test, so its value is saved here and put back in TearDown.
    saved_ = g_nCustomizeUI;
    g_nCustomizeUI = 6;
  }
  void TearDown() override {
    g_nCustomizeUI = saved_;
    DevBench::TearDown();
  }
  // Builds a one-chip INI whose ICRegister values are the ones the tests pass to DEV_MatchICType.
  // ChipInfo carries the entry's IC type, and ConfigAddress is the 0xF000 at which Image places
  // the block.
  static void EntryICType(int ic) {
    CString text;
    text.Format(L"[Tarvolin Config]\r\nBus Type=USB\r\nIc Name=VQ3\r\nDef Bin=FFU_VQ3\r\n[Vendor Info M1]\r\n"
                L"ConfigAddress=0xF000\r\nTagAddress=0xEFFE\r\nConfigSize=4096\r\n[Camera_Register_00]\r\n"
                L"ICRegister1=0x%02X\r\nICRegister2=0x%02X\r\nChipInfo=%d\r\n",
                tv::kChipIdVQ3.reg1, tv::kChipIdVQ3.reg2, ic);
    const std::string bytes = CStringToString(text);
    platform::resources::Override(L"ICINI", 2031, {bytes.begin(), bytes.end()});
  }
  int saved_ = 0;
};

// Types 8 and 9 fit each other in both directions; otherwise the types must be equal, as 21 with
// 24 shows.
TEST_F(DevMatch, TheFirmwareFitsItsOwnICTypeAndEightWithNine) {
  struct {
    int entry;
    BYTE firmware;
    int want;
  } cases[] = {{9, 8, 1}, {8, 9, 1}, {10, 8, 0}, {21, 21, 1}, {21, 24, 0}, {9, 9, 1}};
  for (const auto& c : cases) {
    EntryICType(c.entry);
    g_pDevFlow->m_vecFileImage = Image(0x10000, {}, BlockWriter(0x55, c.firmware).Build());
    EXPECT_EQ(c.want, g_pDevFlow->DEV_MatchICType(tv::kChipIdVQ3.reg1, tv::kChipIdVQ3.reg2))
        << c.entry << " " << int(c.firmware);
    // The shared table is read under its lock. The guard ends with each round, before the next
    // match runs.
    ICTypeTableGuard lock(ICTypeTableLock());
    // The entry is loaded even when the firmware does not fit: entry 10 with firmware 8 gives 0
    // but still reports 10.
    EXPECT_EQ(c.entry, g_pICTypeIni->GetICType());
  }
}

TEST_F(DevMatch, WithoutAMatchingEntryOrAFileImageItIsNoFit) {
  EntryICType(21);
  g_pDevFlow->m_vecFileImage = Image(0x10000, {}, BlockWriter(0x55, 21).Build());
  // The image would fit here; only the registers match no entry.
  EXPECT_EQ(0, g_pDevFlow->DEV_MatchICType(0x00, 0x00));
  g_pDevFlow->m_vecFileImage.clear();
  EXPECT_EQ(0, g_pDevFlow->DEV_MatchICType(tv::kChipIdVQ3.reg1, tv::kChipIdVQ3.reg2));
  ICTypeTableGuard lock(ICTypeTableLock());
  EXPECT_EQ(21, g_pICTypeIni->GetICType()) << "the matched entry stays loaded";
}

}  // namespace
