// The EEPROM8 flow on the bench: the download's erase of 64 bytes, blank
// check, write, read-back, tag, pins and reset, each failing step posted
// once and followed by the status refresh; a short image; the erase.
#include <gtest/gtest.h>

#include "eep_bench.h"

namespace {

using flowtest::Bytes;
using flowtest::EepCommand;
using flowtest::EepCommands;
using flowtest::EepImage;
using Wp = sim::EepromWp;

constexpr BYTE kKind8 = 0x11;

class Eep8 : public flowtest::EepBench<CEepromInfo8_USB> {
 protected:
  Eep8() : EepBench("eeprom8", kKind8, 2048) {}
  size_t TagWrites() {
    size_t n = 0;
    for (const EepCommand& c : EepCommands()) n += c.opcode == 0x8B && c.address == 1 && c.length == 1;
    return n;
  }
};

TEST_F(Eep8, TheDownloadErasesChecksWritesComparesTagsAndBoots) {
  const Bytes image = EepImage(100, kKind8);
  eep_.m_vecFileImage = image;
  SetEeprom(0, Bytes(size_, 0x00));
  ASSERT_EQ(1, eep_.Download());
  const auto cmds = EepCommands();
  ASSERT_FALSE(cmds.empty());
  EXPECT_EQ((EepCommand{0x8B, 0, 64, true}), cmds.front()) << "the erase: 64 blank bytes by vendor request";
  EXPECT_EQ(1u, TagWrites());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kWaitReset, spiid::kCheckEmpty, spiid::kDownload, spiid::kRead,
                                 spiid::kWriteTag, spiid::kResetNewCode}),
            PostedOf(WM_MP_STATUS));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepDownloadPass}), PostedOf(WM_MP_PASS));
  EXPECT_EQ(image, Eeprom(0, 100));
  EXPECT_EQ(Bytes(size_ - 100, 0x00), Eeprom(100, size_ - 100)) << "only 64 bytes erased";
  EXPECT_EQ(sim::ChipMode::kCode, sim::ChipResets::Mode(name_));
  EXPECT_FALSE(eep_.m_strDevDescription.IsEmpty()) << "the status refresh";
}

TEST_F(Eep8, EachFailingStepIsPostedOnceAndTheStatusIsRefreshed) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    INT32 status;
    BYTE before;  // what the EEPROM holds
    bool tagged;
  } cases[] = {
      {"a byte the erase cannot blank", [&] { Stick(10); }, spiid::kBlankFail, 0x00, false},
      {"the image's last byte will not write", [&] { Stick(99); }, spiid::kCompareFail, 0x00, false},
      {"a protected EEPROM (its WP tied high)", [&] { Wire(Wp::kHigh); }, spiid::kCompareFail, 0xFF, false},
      {"the erase", [&] { RefuseVendor(0x40, 0x36, 0); }, spiid::kEepEraseFail, 0x00, false},
      {"a read-back chunk", [&] { RefuseVendor(0xC0, 0x35, 0x20, 1); }, spiid::kEepReadFail, 0x00, false},
      {"the tag", [&] { RefuseVendor(0x40, 0x36, 1); }, spiid::kTagFail, 0x00, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetEeprom(0, Bytes(size_, c.before));
    c.arrange();
    eep_.m_vecFileImage = EepImage(100, kKind8);
    eep_.m_strDevDescription.Empty();
    sim::ProxyDriver::Get().ClearEvents();
    const size_t fails = PostedOf(WM_MP_FAIL).size();
    EXPECT_EQ(0, eep_.Download());
    const auto posted = PostedOf(WM_MP_FAIL);
    ASSERT_EQ(fails + 1, posted.size());
    EXPECT_EQ(static_cast<WPARAM>(c.status), posted.back());
    EXPECT_TRUE(PostedOf(WM_MP_PASS).empty());
    EXPECT_EQ(c.tagged ? 1u : 0u, TagWrites()) << "no tag after a failure";
    EXPECT_FALSE(eep_.m_strDevDescription.IsEmpty()) << "refreshed after the failure";
    sim::UsbBus::Get().SetFaultHook(name_, nullptr);
    sim::Eeprom::Clear();
  }
}

TEST_F(Eep8, AnImageShorterThanTheBlankCheckPasses) {
  eep_.m_vecFileImage = EepImage(20, kKind8);
  ASSERT_EQ(1, eep_.Download());
  EXPECT_EQ(EepImage(20, kKind8), Eeprom(0, 20));
}

TEST_F(Eep8, TheEraseReleasesTheProtectionAndBlanksTheWholeEeprom) {
  SetEeprom(0, Bytes(size_, 0x00));
  ASSERT_EQ(1, eep_.EraseEx(1));
  EXPECT_EQ(Bytes(size_, 0xFF), Eeprom(0, size_));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepErasePass}), PostedOf(WM_MP_PASS));
  EXPECT_EQ(sim::ChipMode::kRom, sim::ChipResets::Mode(name_)) << "reset, but nothing tagged to boot";
}

TEST_F(Eep8, TheUpdateWritesTheBuiltinImageAndBoots) {
  eep_.m_vecBuiltinImage = EepImage(80, kKind8);
  ASSERT_EQ(1, eep_.Update());
  EXPECT_EQ(EepImage(80, kKind8), Eeprom(0, 80));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kEepUpdatePass}), PostedOf(WM_MP_PASS));
  EXPECT_EQ(1, eep_.Reserved());
}

}  // namespace
