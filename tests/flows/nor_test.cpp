// The NOR-flash flow on the bench: slots that do nothing, the download with
// and without its write steps and tag, and one FAIL per failing step, each
// followed by the status refresh.
#include <gtest/gtest.h>

#include <sim/chip_nor.h>

#include "ffu_bench.h"

namespace {

using flowtest::kTag;
using Kind = sim::NorEvent::Kind;
using Bytes = std::vector<BYTE>;

// Runs the NOR flow's slots and its Download against a simulated chip. The fixture opens the
// device and hands the flow a 64 KiB image; a test then compares the simulated flash, the chip's
// recorded events, the reset count and the posted messages with what the download should leave.
// Failures are produced by Refuse, which installs a fault hook for one kind of request on the
// bench device.
constexpr DWORD kSize = 0x10000;

// The factor 11 is odd, so the bytes pass through all 256 values before repeating: index 0 gives
// 5, 1 gives 16, 23 gives 258, stored as 2. The tag bytes are included because the whole flash is
// compared with this image after a download.
Bytes Image() {
  Bytes image(kSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 11 + 5);
  image[kTag] = tv::kTagBytes[0];
  image[kTag + 1] = tv::kTagBytes[1];
  return image;
}

// Refuses vendor requests of one type and bRequest (at an address, or any).
void Refuse(const std::string& device, BYTE type, BYTE request, DWORD address = ~0u) {
  // Captures by value, since the hook runs long after this function has returned.
  sim::UsbBus::Get().SetFaultHook(device, [=](const sim::ControlRequest& rq) {
    sim::FaultAction a;
    // Rebuilds a 20-bit address: the low four bits of wValue's high byte become bits 16 to 19,
    // wIndex the rest. A wValue of 0x0100 with wIndex 0x2000 gives 0x12000.
    const DWORD at = static_cast<DWORD>((rq.setup.wValue >> 8) & 0x0F) << 16 | rq.setup.wIndex;
    if (rq.setup.bmRequestType != type || rq.setup.bRequest != request) return a;
    if (address != ~0u && at != address) return a;
    a.kind = sim::FaultAction::Kind::kFailIoctl;
    a.error = 31;
    return a;
  });
}

class Nor : public flowtest::FfuBench {
 protected:
  void SetUp() override {
    sim::InstallNorFlash();
    FfuBench::SetUp();
    ASSERT_EQ(1, nor_.MP_OpenDevice(0));
    nor_.m_vecFileImage = Image();
    // Cleared after the open, so each test starts with an empty event list.
    sim::NorFlash::Clear(name_);
  }
  void TearDown() override {
    sim::NorFlash::Clear();
    FfuBench::TearDown();
  }
  // Folds runs of the same kind into one entry, so erase, erase, program, program reads as erase,
  // program. Tests can then compare the order of steps without depending on the number of blocks.
  std::vector<Kind> NorKinds() {
    std::vector<Kind> k;
    for (const auto& e : sim::NorFlash::Events(name_))
      if (k.empty() || k.back() != e.kind) k.push_back(e.kind);
    return k;
  }
  CNORFlashInfo_USB nor_;
};

TEST_F(Nor, ReadEraseAndUpdateDoNothing) {
  EXPECT_EQ(1, nor_.Read());
  EXPECT_EQ(1, nor_.Erase());
  EXPECT_EQ(1, nor_.Update());
  EXPECT_EQ(1, nor_.Reserved());
  EXPECT_TRUE(sim::NorFlash::Events(name_).empty());
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Posts().empty());
}

TEST_F(Nor, TheConsoleSlotsAreNotOffered) {
  EXPECT_EQ(0, nor_.Silence_WriteBin(L"fw.bin"));
  EXPECT_EQ(kStatusNotSupport, g_nLastStatus.load());
  EXPECT_EQ(0, nor_.EraseEx(1));
  EXPECT_TRUE(sim::NorFlash::Events(name_).empty());
}

TEST_F(Nor, TheDownloadErasesChecksWritesVerifiesTagsAndBoots) {
  // Only the difference counts, as the device may have been reset before.
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, nor_.Download());
  EXPECT_EQ(Image(), Flash(0, kSize));
  EXPECT_EQ(std::vector<Kind>({Kind::kErase, Kind::kProgram, Kind::kTag}), NorKinds());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kWaitReset, spiid::kCheckEmpty, spiid::kDownload, spiid::kVerify,
                                 spiid::kWriteTag, spiid::kResetNewCode}),
            PostedOf(WM_MP_STATUS));
  const auto progress = PostedOf(WM_MP_PROGRESS);
  // Repeated values are allowed; progress just may not go back.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  for (WPARAM p : {30u, 50u, 70u, 90u, 100u}) EXPECT_NE(progress.end(), std::find(progress.begin(), progress.end(), p)) << p;
  EXPECT_EQ(std::vector<WPARAM>({41755}), PostedOf(WM_MP_PASS));
  EXPECT_EQ(resets + 2, sim::ChipResets::Count(name_)) << "into the ROM and into the new code";
  EXPECT_FALSE(nor_.m_strDevDescription.IsEmpty()) << "the refresh";
}

TEST_F(Nor, WithoutTheWriteStepsItErasesAndResets) {
  g_dwResetOption = kResetOptNewCode | kResetOptBlankCheck;
  // Filled with data first, so the 0xFF found afterwards can only come from the erase.
  SetFlash(0, Image());
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, nor_.Download());
  EXPECT_EQ(std::vector<Kind>({Kind::kErase}), NorKinds());
  EXPECT_EQ(Bytes(kSize, 0xFF), Flash(0, kSize));
  EXPECT_EQ(resets + 2, sim::ChipResets::Count(name_));
}

TEST_F(Nor, ABlockAtTheStartPassesWithoutATag) {
  nor_.m_dwBlockAtStart = 1;
  ASSERT_EQ(1, nor_.Download());
  EXPECT_EQ(std::vector<Kind>({Kind::kErase, Kind::kProgram}), NorKinds());
  EXPECT_EQ(std::vector<WPARAM>({41755}), PostedOf(WM_MP_PASS));
}

struct NorFault {
  const char* name;
  DWORD option;
  BYTE type, request;
  DWORD address;
  INT32 status;
};

TEST_F(Nor, EachFailingStepIsPostedOnceAndTheStatusIsRefreshed) {
  // The blank check and the verify read with the same request. The verify case therefore switches
  // the blank check off; otherwise the refusal at 0x4000 would already hit there and post
  // kBlankFail instead of kReadFail.
  const NorFault cases[] = {
      {"erase", kResetOptInitial, 0x40, 0x29, ~0u, spiid::kEraseFail},
      {"blank-check read", kResetOptInitial, 0xC0, 0x2E, 0x2000, spiid::kBlankFail},
      {"write", kResetOptInitial, 0x40, 0x2A, 0x3000, spiid::kWriteFail},
      {"verify read", kResetOptInitial & ~kResetOptBlankCheck, 0xC0, 0x2E, 0x4000, spiid::kReadFail},
      {"tag", kResetOptInitial, 0x40, 0x2C, ~0u, spiid::kTagFail},
  };
  for (const NorFault& c : cases) {
    SCOPED_TRACE(c.name);
    g_dwResetOption = c.option;
    Refuse(name_, c.type, c.request, c.address);
    // Emptied so that a filled description afterwards proves the refresh ran in this case.
    nor_.m_strDevDescription.Empty();
    // Posts add up over the cases, so each case is measured against the counts before it.
    const size_t fails = PostedOf(WM_MP_FAIL).size(), passes = PostedOf(WM_MP_PASS).size();
    EXPECT_EQ(0, nor_.Download());
    const auto posted = PostedOf(WM_MP_FAIL);
    ASSERT_EQ(fails + 1, posted.size());
    EXPECT_EQ(static_cast<WPARAM>(c.status), posted.back());
    EXPECT_EQ(passes, PostedOf(WM_MP_PASS).size());
    EXPECT_FALSE(nor_.m_strDevDescription.IsEmpty()) << "refreshed after the failure";
    sim::UsbBus::Get().SetFaultHook(name_, nullptr);
  }
  size_t erases = 0;
  for (const auto& e : sim::NorFlash::Events(name_)) erases += e.kind == Kind::kErase;
  // Of the five cases only the first has its erase refused; the other four each erase at least
  // once before they fail.
  EXPECT_GE(erases, 4u) << "the refused erases never reached the device";
}

TEST_F(Nor, ADeviceThatDoesNotReachItsRomIsNotErased) {
  sim::ResetKnobs k;
  k.neverBack = true;
  sim::ChipResets::Set(name_, k);
  EXPECT_EQ(0, nor_.Download());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kResetFail}), PostedOf(WM_MP_FAIL));
  EXPECT_TRUE(sim::NorFlash::Events(name_).empty());
}

}  // namespace
