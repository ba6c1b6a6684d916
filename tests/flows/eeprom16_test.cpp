// The EEPROM16 flow on the bench: the download's write cycle with its chunks,
// bands, late tag, pins and reset into the EEPROM's code; one FAIL for each
// failing step, after which the data control and the protection are back; a
// protected or stuck EEPROM that never passes; the extension-unit-only
// transfers; sizes beyond the EEPROM; the erase and the console operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "eep_bench.h"
#include "flows/FlowConsole.h"

namespace {

using flowtest::Bytes;
using flowtest::EepCommand;
using flowtest::EepCommands;
using flowtest::EepImage;
using flowtest::RegisterWrites;
using Wp = sim::EepromWp;

constexpr BYTE kKind16 = 0x12;
constexpr BYTE kIcType = 21;

class Eep16 : public flowtest::EepBench<CEepromInfo16_USB> {
 protected:
  Eep16() : EepBench("eeprom16", kKind16) {}
  void SetUp() override {
    EepBench::SetUp();
    UseLayout(kIcType);
  }
  // The pins as the flow leaves them: released (driven low) or protecting.
  bool PinsReleased() {
    return (Chip()->Register(0xFEA0) & 0x20) && !(Chip()->Register(0xFEA6) & 0x20) &&
           (Chip()->Register(0xFEA1) & 0x02) && !(Chip()->Register(0xFEA7) & 0x02);
  }
};

TEST_F(Eep16, TheDownloadWritesVerifiesTagsLastAndBootsTheEepromsCode) {
  const Bytes image = EepImage(100, kKind16);
  eep_.m_vecFileImage = image;
  ASSERT_EQ(1, eep_.Download());

  std::vector<EepCommand> expect;
  for (DWORD o = 0; o < 100; o += 8) expect.push_back({0x91, o, o + 8 <= 100 ? 8u : 4u, false});
  for (DWORD o = 0; o < 100; o += 8) expect.push_back({0xD1, o, o + 8 <= 100 ? 8u : 4u, false});
  expect.push_back({0x91, 1, 1, false});  // the tag, after the compare
  EXPECT_EQ(expect, EepCommands());

  std::vector<WPARAM> progress;
  for (DWORD base : {50u, 70u})
    for (DWORD done = 8; done < 100 + 8; done += 8) progress.push_back(base + std::min(done, 100u) * 20 / 100);
  progress.push_back(100);
  EXPECT_EQ(progress, PostedOf(WM_MP_PROGRESS));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kWaitReset, spiid::kDownload, spiid::kVerify, spiid::kWriteTag,
                                 spiid::kResetNewCode}),
            PostedOf(WM_MP_STATUS));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepDownloadPass}), PostedOf(WM_MP_PASS));

  EXPECT_EQ(image, Eeprom(0, 100)) << "written with its tag blank, tagged at the end";
  EXPECT_EQ(0xFF, eep_.m_vecFileImage[1]) << "the image keeps the blank tag";
  // Released first, protecting again before the reset (the bit-0 sets come with it).
  EXPECT_EQ(Bytes({0x20, 0x00}), RegisterWrites(0xFEA0));
  EXPECT_EQ(Bytes({0x00, 0x01}), RegisterWrites(0xFEA6));
  EXPECT_EQ(Bytes({0x02, 0x00}), RegisterWrites(0xFEA1));
  EXPECT_EQ(Bytes({0x00, 0x01}), RegisterWrites(0xFEA7));
  EXPECT_EQ(sim::ChipMode::kCode, sim::ChipResets::Mode(name_)) << "the ROM boots the tagged EEPROM";
}

TEST_F(Eep16, WithoutTheWriteStepsOnlyThePinsAndTheResetRun) {
  g_dwResetOption = kResetOptNewCode | kResetOptBlankCheck;
  eep_.m_vecFileImage = EepImage(100, kKind16);
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, eep_.Download());
  EXPECT_TRUE(EepCommands().empty());
  EXPECT_EQ(2u, RegisterWrites(0xFEA0).size());
  EXPECT_EQ(resets + 2, sim::ChipResets::Count(name_)) << "into the ROM and into the code";
  EXPECT_EQ(Bytes(100, 0xFF), Eeprom(0, 100));
}

TEST_F(Eep16, EachFailureOfTheCycleIsPostedOnceWithTheDataControlAndTheProtectionBack) {
  g_dwResetOption = kResetOptInitial | kResetOptDataCtl64;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    INT32 status;
  } cases[] = {
      {"a write chunk", [&] { FailCommand(0x91, 0x18); }, spiid::kEepWriteFail},
      {"a verify chunk", [&] { FailCommand(0xD1, 0x30); }, spiid::kEepReadFail},
      {"a byte that will not write", [&] { Stick(0x40); }, spiid::kCompareFail},
      {"a protected EEPROM (its WP tied high)", [&] { Wire(Wp::kHigh); }, spiid::kCompareFail},
      {"the tag", [&] { FailCommand(0x91, 1, 1, 1); }, spiid::kTagFail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEeprom(0, Bytes(0x80, 0x00));
    c.arrange();
    eep_.m_vecFileImage = EepImage(0x80, kKind16);
    const size_t fails = PostedOf(WM_MP_FAIL).size();
    EXPECT_EQ(0, eep_.Download());
    const auto posted = PostedOf(WM_MP_FAIL);
    ASSERT_EQ(fails + 1, posted.size());
    EXPECT_EQ(static_cast<WPARAM>(c.status), posted.back());
    EXPECT_TRUE(PostedOf(WM_MP_PASS).empty());
    EXPECT_EQ(8, Chip()->DataControlSize());
    EXPECT_FALSE(PinsReleased()) << "protection on again";
    EXPECT_NE(tv::kConfigHeaderTag, Eeprom(1, 1)[0]) << "never tagged";
    sim::ChipFaults::Clear();
    sim::Eeprom::Clear();
  }
}

TEST_F(Eep16, ItsTransfersGoOnlyByTheExtensionUnit) {
  g_nLibMode = 1;  // the identity from the hub inventory: no extension-unit choice
  eep_.m_vecFileImage = EepImage(64, kKind16);
  EXPECT_EQ(0, eep_.Download());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepWriteFail}), PostedOf(WM_MP_FAIL));
  EXPECT_TRUE(EepCommands().empty()) << "nothing sent by vendor request instead";
}

TEST_F(Eep16, SizesBeyondTheEepromFail) {
  eep_.m_vecFileImage = EepImage(2 * size_, kKind16);
  EXPECT_EQ(0, eep_.Download());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepWriteFail}), PostedOf(WM_MP_FAIL));
  g_dwRomSize = kDefaultRomSize;  // the read's length unless a resource set it
  EXPECT_EQ(0, eep_.Read());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepWriteFail, spiid::kEepReadFail}), PostedOf(WM_MP_FAIL));
}

TEST_F(Eep16, EraseExWithoutResetErasesThroughThePinsAndStaysInTheRom) {
  SetEeprom(0, Bytes(size_, 0x00));
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, eep_.EraseEx(0));
  EXPECT_EQ(Bytes(size_, 0xFF), Eeprom(0, size_));
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_)) << "only into the ROM";
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepErasePass}), PostedOf(WM_MP_PASS));
  EXPECT_FALSE(PinsReleased());
}

class Eep16Console : public Eep16 {
 protected:
  CString WriteImageFile(BYTE icType, size_t size = 0x400) {
    Bytes image = tvtest::BlockWriter(kKind16, icType).Build();
    image.resize(size, 0x5A);
    return WriteFile("eep.qfw", image);
  }
};

TEST_F(Eep16Console, WriteThenVerifyPassAndAChangedByteFailsTheVerify) {
  const CString path = WriteImageFile(kIcType);
  ASSERT_EQ(1, eep_.DEV_ExecuteCommand(L'W', path));
  Bytes file = tvtest::BlockWriter(kKind16, kIcType).Build();
  file.resize(0x400, 0x5A);
  EXPECT_EQ(file, Eeprom(0, 0x400)) << "tagged at the end";
  ASSERT_EQ(1, eep_.DEV_ExecuteCommand(L'V', path));
  EXPECT_EQ(0, g_nLastStatus.load());

  SetEeprom(0x200, {0x00});
  EXPECT_EQ(0, eep_.DEV_ExecuteCommand(L'V', path));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepDownloadPass, spiid::kEepReadPass, spiid::kEepReadPass}),
            PostedOf(WM_MP_PASS))
      << "the failed verify's read posted its PASS";
  EXPECT_EQ(spiid::kCompareFail, g_nLastStatus.load());
}

TEST_F(Eep16Console, AnImageForThePairedIcTypeIsRefused) {
  UseLayout(9);
  EXPECT_EQ(0, eep_.DEV_ExecuteCommand(L'W', WriteImageFile(8)));
  EXPECT_EQ(std::vector<WPARAM>({41715}), PostedOf(WM_MP_FAIL));
  EXPECT_TRUE(EepCommands().empty());
  EXPECT_TRUE(ICTypeFits(8, 9, true)) << "the SPI flash's write takes it";
  EXPECT_FALSE(ICTypeFits(8, 9, false));
  EXPECT_TRUE(ICTypeFits(8, 8, false));
}

TEST_F(Eep16Console, TheReadGoesToAFileOrFailsWhenTheFileIsNotWritten) {
  SetEeprom(0, EepImage(size_, kKind16));
  const auto out = dir_.Path() / "sub" / "eep.bin";
  ASSERT_EQ(1, eep_.DEV_ExecuteCommand(L'R', flowtest::WinPath(out)));
  std::ifstream f(out, std::ios::binary);
  const Bytes written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(EepImage(size_, kKind16), written);

  std::filesystem::create_directories(dir_.Path() / "taken");  // a folder where the file goes
  EXPECT_EQ(0, eep_.DEV_ExecuteCommand(L'R', flowtest::WinPath(dir_.Path() / "taken")));
  EXPECT_EQ(41938, g_nLastStatus.load());
}

}  // namespace
