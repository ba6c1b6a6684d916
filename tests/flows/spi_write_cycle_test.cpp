// The SPI-flash write cycles on the bench: the whole standard cycle, one
// FAIL per injected fault, the path choice, the tag, the ECDSA check, the
// reboot question, the erase and the read.
#include <gtest/gtest.h>
#include <win/console.h>
#include <win/sync.h>
#include <win/user.h>

#include <platform/msgbox.h>
#include <sim/usb_trace.h>

#include <fstream>
#include <map>

#include "spi_bench.h"

namespace {

using flowtest::kTag;
using flowtest::SpiBench;
using Kind = sim::SpiEvent::Kind;

// Large enough to hold the tag at 0xEFFE, and a whole number of 4096-byte chunks, 16 of them.
constexpr DWORD kImageSize = 0x10000;

// A changing pattern with the valid tag bytes laid over it; without them the chip would not start
// the code after the reset.
std::vector<BYTE> Image() {
  std::vector<BYTE> image(kImageSize);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i * 13 + 2);
  image[kTag] = tv::kTagBytes[0];
  image[kTag + 1] = tv::kTagBytes[1];
  return image;
}

// Fails the vendor requests of one bRequest that start at an address
// (skip first), as a device that does not answer them.
void FailRequests(const std::string& device, BYTE request, DWORD address, int skip, int count) {
  // Shared, because the bus keeps the hook after this function has returned and the copies of the
  // lambda must count together.
  auto seen = std::make_shared<int>(0);
  sim::UsbBus::Get().SetFaultHook(device, [=](const sim::ControlRequest& rq) {
    sim::FaultAction a;
    // The address is split over the setup packet: bits 16 to 23 are in the high byte of wValue,
    // the low 16 bits in wIndex. For 0x10000 wValue's high byte is 1 and wIndex is 0.
    const DWORD at = static_cast<DWORD>(rq.setup.wValue >> 8) << 16 | rq.setup.wIndex;
    // The mask 0x60 picks the type bits of the request, and 0x40 is the vendor type; standard and
    // class requests pass untouched.
    if ((rq.setup.bmRequestType & 0x60) != 0x40 || rq.setup.bRequest != request) return a;
    // An address of ~0u matches requests at whatever address they start.
    if (address != ~0u && at != address) return a;
    const int n = ++*seen;
    // With skip 1 and count 1 the first match passes, the second fails, and the third passes
    // again.
    if (n <= skip || n > skip + count) return a;
    a.kind = sim::FaultAction::Kind::kFailIoctl;
    a.error = 31;
    return a;
  });
}

// Adds what a whole cycle needs to the bench: removal of the fault hook and a check on the
// progress.
class SpiCycle : public SpiBench {
 protected:
  void TearDown() override {
    // The bus outlives the test, so a hook left in place could fail requests of the next one. It
    // is removed while the device is still there.
    sim::UsbBus::Get().SetFaultHook(name_, nullptr);
    SpiBench::TearDown();
  }
  // Progress posted, in order, never going down.
  void ExpectMonotonicProgress() {
    const auto progress = PostedOf(WM_MP_PROGRESS);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
};

// Follows one undisturbed cycle from the caller's buffer to the running chip: contents, posts,
// reset, and the order of the steps on the flash.
TEST_F(SpiCycle, TheStandardCycleLeavesTheImageInTheFlashAndBootsIt) {
  std::vector<BYTE> image = Image();
  const std::vector<BYTE> want = image;
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, flow_.FF_Update(image.data(), kImageSize));
  EXPECT_EQ(want, Flash(0, kImageSize));
  // The cycle changes the caller's buffer on the way: the image goes out with its tag blanked, and
  // the tag bytes are put back once they have been written on their own.
  EXPECT_EQ(want, image) << "the tag is back in the image";
  EXPECT_TRUE(PostedOf(WM_MP_FAIL).empty());
  EXPECT_EQ(std::vector<WPARAM>({spiid::kErasing, spiid::kCheckEmpty, spiid::kDownload, spiid::kVerify,
                                 spiid::kResetNewCode}),
            PostedOf(WM_MP_STATUS));
  ExpectMonotonicProgress();
  EXPECT_EQ(95u, PostedOf(WM_MP_PROGRESS).back());
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_));
  EXPECT_EQ(sim::ChipMode::kCode, sim::ChipResets::Mode(name_));

  // The order on the flash: release, erase, blank reads, image, verify reads, tag, protect.
  std::vector<std::string> steps;
  for (const auto& e : Events()) {
    std::string s;
    switch (e.kind) {
      case Kind::kWriteStatus: s = e.value ? "protect" : "release"; break;
      case Kind::kEraseChip: s = "erase"; break;
      case Kind::kRead: s = "read"; break;
      // The chunk that contains the tag's address is longer than two bytes, so the length tells
      // the separate tag write from it.
      case Kind::kProgram: s = e.address == kTag && e.length == 2 ? "tag" : "program"; break;
      default: continue;
    }
    // Runs of the same step become one entry, so the list doesn't depend on how many chunks a step
    // takes.
    if (steps.empty() || steps.back() != s) steps.push_back(s);
  }
  EXPECT_EQ(std::vector<std::string>({"release", "erase", "read", "program", "read", "tag", "protect"}), steps);
  const auto programs = Events({Kind::kProgram});
  for (const auto& p : programs)
    if (p.address <= kTag && kTag < p.address + p.length && p.length != 2) {
      // Both addresses point into the same vector, so comparing them compares the order of the
      // writes: the chunk over the tag must not be the last program.
      EXPECT_LT(&p, &programs.back()) << "the image chunk came before the tag";
    }
}

// The cycle as the wire saw it: the bench's USB trace, the SPI-flash requests
// of the vendor-request carrier (bRequest), repeats collapsed.
TEST_F(SpiCycle, TheCyclesRequestsOnTheWire) {
  tvtest::TempDir dir;
  const auto file = dir.Path() / "usb.jsonl";
  sim::SetUsbTraceFile(file);
  std::vector<BYTE> image = Image();
  const int r = flow_.FF_Update(image.data(), kImageSize);
  // Tracing ends before the result is asserted, so a failed cycle cannot leave it on for later
  // tests, and before the file is read.
  sim::SetUsbTraceFile({});
  ASSERT_EQ(1, r);
  std::ifstream in(file);
  std::vector<std::string> seq;
  const std::map<std::string, std::string> names = {
      {"4031", "WriteSr"}, {"c030", "ReadSr"}, {"4032", "EraseChip"}, {"c02e", "Read"},
      {"402f", "Write"},   {"4022", "Reset"},  {"4021", "Reset"}};
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("\"setup\":\"");
    if (at == std::string::npos) continue;
    // The search text is 9 characters long, and the 16 after it are the 8 bytes of the setup
    // packet in hex.
    const std::string setup = line.substr(at + 9, 16);
    // The first four digits are request type and request number; 4031, for example, is type 0x40
    // with request 0x31.
    auto it = names.find(setup.substr(0, 4));
    if (it == names.end()) continue;
    std::string name = it->second;
    // Setup fields are little-endian: feef is index 0xEFFE, the tag address, and 0200 is a length
    // of 2.
    if (name == "Write" && setup.substr(8, 4) == "feef" && setup.substr(12, 4) == "0200") name = "WriteTag";
    if (seq.empty() || seq.back() != name) seq.push_back(name);
  }
  EXPECT_EQ(std::vector<std::string>({"WriteSr", "ReadSr", "EraseChip", "Read", "Write", "Read", "WriteTag",
                                      "WriteSr", "ReadSr", "Reset"}),
            seq);
}

// inject runs before the cycle and may change the bench, the image or both. tagWritten tells
// whether the valid tag bytes are expected in the flash afterwards.
struct FaultCase {
  const char* name;
  INT32 status;
  bool tagWritten;
  std::function<void(SpiCycle&, std::vector<BYTE>&)> inject;
};

class SpiCycleFault : public SpiCycle, public ::testing::WithParamInterface<FaultCase> {};

// Whatever step breaks, the cycle must return 0, post exactly one failure, leave the same id in
// the global status, and end its status writes with the protected value, even when the release
// itself was what failed.
TEST_P(SpiCycleFault, EachFaultIsPostedOnceWithItsId) {
  const FaultCase& c = GetParam();
  std::vector<BYTE> image = Image();
  c.inject(*this, image);
  EXPECT_EQ(0, flow_.FF_Update(image.data(), kImageSize));
  EXPECT_EQ(std::vector<WPARAM>({static_cast<WPARAM>(c.status)}), PostedOf(WM_MP_FAIL));
  EXPECT_EQ(c.status, g_nLastStatus.load());
  const auto tag = Flash(kTag, 2);
  EXPECT_EQ(c.tagWritten, tag == std::vector<BYTE>({tv::kTagBytes[0], tv::kTagBytes[1]}));
  const auto sr = Events({Kind::kWriteStatus});
  ASSERT_FALSE(sr.empty());
  EXPECT_EQ(sim::spi::kProtectedStatus, sr.back().value) << "protection is put back";
}

// The rows follow the cycle from the release to the reset. The tag is written only after the
// compare, so a fault before that leaves a flash without a valid tag; only the refused protection
// and the device that stays away come after it. Where requests are refused, 8 refusals in a row
// are enough to use up the tries.
const FaultCase kFaults[] = {
    {"busy bit stuck", spiid::kProtectOffFail, false,
     [](SpiCycle& t, std::vector<BYTE>&) { t.Configure([](sim::SpiFlashSettings& s) { s.busyStuck = true; }); }},
    {"erase refused 3 times", spiid::kEraseFail, false,
     [](SpiCycle& t, std::vector<BYTE>&) { t.Configure([](sim::SpiFlashSettings& s) { s.failErases = 3; }); }},
    {"a cell that will not erase, sampled", spiid::kBlankFail, false,
     [](SpiCycle& t, std::vector<BYTE>&) {
       // Bit 0 stays 0 through the erase, so the cell reads 0xFE. 0x4001 lies in the chunk the
       // blank check reads at 0x4000, so the cycle ends there.
       t.Configure([](sim::SpiFlashSettings& s) { s.unerasable[0x4001] = 0x01; });
       t.SetFlash(0x4001, {0x00});
     }},
    {"a cell that will not erase, unsampled and blank in the image", spiid::kCompareFail, false,
     [](SpiCycle& t, std::vector<BYTE>& image) {
       // The same kind of cell at 0x5001 lies outside the chunks the blank check samples. The
       // image is blank there as well, so no write touches the difference and only the compare
       // after the verify read can find it.
       std::fill(image.begin() + 0x5000, image.begin() + 0x6000, 0xFF);
       t.Configure([](sim::SpiFlashSettings& s) { s.unerasable[0x5001] = 0x01; });
       t.SetFlash(0x5001, {0x00});
     }},
    {"writes refused 8 times", spiid::kWriteFail, false,
     [](SpiCycle& t, std::vector<BYTE>&) { FailRequests(t.name_, 0x2F, 0x1000, 0, 8); }},
    {"verify reads refused 8 times", spiid::kReadFail, false,
     [](SpiCycle& t, std::vector<BYTE>&) { FailRequests(t.name_, 0x2E, 0x9000, 0, 8); }},
    {"the last bit will not program", spiid::kCompareFail, false,
     [](SpiCycle& t, std::vector<BYTE>& image) {
       // The pattern ends with 0xF5, whose bit 0 is 1 and needs no programming. With 0x00 here the
       // stuck bit matters, and the compare has to reach the very last byte to see it.
       image[kImageSize - 1] = 0x00;
       t.Configure([](sim::SpiFlashSettings& s) { s.unprogrammable[kImageSize - 1] = 0x01; });
     }},
    {"tag write refused", spiid::kTagFail, false,
     [](SpiCycle& t, std::vector<BYTE>&) { FailRequests(t.name_, 0x2F, kTag, 0, 8); }},
    {"protect refused", spiid::kProtectOnFail, true,
     [](SpiCycle& t, std::vector<BYTE>&) { FailRequests(t.name_, 0x31, ~0u, 1, 1); }},
    {"no valid code after the reset", spiid::kNotCacheMode, false,
     [](SpiCycle&, std::vector<BYTE>& image) { image[kTag] = 0x12; }},
    {"the device never comes back", spiid::kResetFail, true,
     [](SpiCycle& t, std::vector<BYTE>&) {
       sim::ResetKnobs k;
       k.neverBack = true;
       sim::ChipResets::Set(t.name_, k);
     }},
};
// The rows' own names contain spaces and commas, which GoogleTest doesn't allow in a test name, so
// the index is used.
INSTANTIATE_TEST_SUITE_P(Faults, SpiCycleFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return "case" + std::to_string(i.index); });

// Cell 0 keeps bit 7 at 0 after the erase and reads 0x7f; the other three read 0xff. The message
// has room for 16 bytes although only 4 were read.
TEST_F(SpiCycle, ABlankCheckFailureShowsTheBytesItRead) {
  // With the write steps off, an image of 4 bytes gets as far as the blank check; with them it
  // would already fail because the tag lies outside it.
  g_dwResetOption = kResetOptBlankCheck;
  Configure([](sim::SpiFlashSettings& s) { s.unerasable[0] = 0x80; });
  std::vector<BYTE> image(4, 0x00);
  win::console::Capture out;
  EXPECT_EQ(0, flow_.FF_Update(image.data(), 4));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kBlankFail}), PostedOf(WM_MP_FAIL));
  // Past the 4 bytes read there is nothing: those show as 0.
  EXPECT_NE(std::string::npos, out.Text().find("Fail Byte0~8 0x7f 0xff 0xff 0xff 0x00 0x00 0x00 0x00\n"
                                               "Fail Byte9~16 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00\n"))
      << out.Text();
}

// The tag at 0xEFFE lies beyond all three images. With the flag set, a length of 0x4000 still goes
// to the simulated-OTP path, while 0x4001 already takes the standard one, and there the failure
// must come before the erase, so the old contents survive.
TEST_F(SpiCycle, ATagOutsideTheImageFailsBeforeAnythingIsErased) {
  const struct {
    DWORD flag2, len;
    bool standard;
  } cases[] = {{0, 0x4000, true}, {1, 0x4000, false}, {1, 0x4001, true}};
  for (const auto& c : cases) {
    flow_.m_dwDevFlag2 = c.flag2;
    std::vector<BYTE> image(c.len, 0x00);
    sim::SpiFlash::ClearEvents(name_);
    // Failures of earlier rounds stay in the list, so the count is taken before the call and must
    // grow by one.
    const size_t fails = PostedOf(WM_MP_FAIL).size();
    flow_.FF_Update(image.data(), c.len);
    const auto posted = PostedOf(WM_MP_FAIL);
    ASSERT_EQ(fails + 1, posted.size()) << c.flag2 << " " << c.len;
    EXPECT_EQ(c.standard ? spiid::kTagFail : spiid::kImageNotBuilt, static_cast<INT32>(posted.back()))
        << c.flag2 << " " << c.len << ": the simulated-OTP path needs an image it can lay out";
    if (c.standard) {
      EXPECT_TRUE(Events({Kind::kEraseChip, Kind::kProgram}).empty()) << "nothing erased";
    }
  }
}

// The first round sets the newer-chip flag, the second the block at the start. In both the tag is
// blanked for the image write but not written afterwards, so flash and caller's buffer both keep
// 0xFF there.
TEST_F(SpiCycle, TheTagStaysErasedForNewerChipsAndBlocksAtTheStart) {
  // The reset to new code is taken out of the options, since a flash without a tag has no code to
  // start.
  g_dwResetOption = kResetOptInitial & ~kResetOptNewCode;
  for (int which = 0; which < 2; ++which) {
    flow_.m_dwDevFlag2 = which == 0;
    flow_.m_dwBlockAtStart = which == 1;
    std::vector<BYTE> image = Image();
    ASSERT_EQ(1, flow_.FF_Update(image.data(), kImageSize)) << which;
    EXPECT_EQ(std::vector<BYTE>({0xFF, 0xFF}), Flash(kTag, 2)) << which;
    EXPECT_EQ(0xFF, image[kTag]) << which;
  }
}

// This path reports through its status argument and leaves the posting to its caller, so no
// failure is posted, even when it returns 0.
TEST_F(SpiCycle, TheSimulatedOtpCycleWritesAndVerifiesWithoutBlankCheckOrTag) {
  std::vector<BYTE> image(0x4000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<BYTE>(i ^ 0x5A);
  // The test calls the inner cycle directly, so it provides the read-back buffer in the image's
  // size beforehand.
  flow_.m_vecReadBack.assign(image.size(), 0);
  INT32 status = 0;
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, flow_.FF_UpdateEx_ForSimulateOTP(image.data(), 0x4000, status));
  EXPECT_EQ(image, Flash(0, 0x4000));
  // 0x4000 bytes are four chunks of 4096; a blank check would add reads of its own.
  EXPECT_EQ(4u, Events({Kind::kRead}).size()) << "the verify read only";
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_));
  EXPECT_TRUE(PostedOf(WM_MP_FAIL).empty()) << "the cycle posts no failure itself";

  // Type 26 takes the number of blocks from the length; this path erases with length 0, so there
  // is no block to erase and the erase fails.
  UseICType(26);
  EXPECT_EQ(0, flow_.FF_UpdateEx_ForSimulateOTP(image.data(), 0x4000, status));
  EXPECT_EQ(spiid::kEraseFail, status) << "IC type 26 erases no block for length 0";
  EXPECT_TRUE(PostedOf(WM_MP_FAIL).empty());
}

// The options keep only the blank check and the reset. The 0x00 at address 0 proves that the erase
// still runs, and the last status write that the part is protected again.
TEST_F(SpiCycle, WithoutTheWriteStepsTheCycleOnlyErasesAndStillResets) {
  g_dwResetOption = kResetOptNewCode | kResetOptBlankCheck;
  std::vector<BYTE> image = Image();
  SetFlash(0, {0x00});
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, flow_.FF_Update(image.data(), kImageSize));
  EXPECT_TRUE(Events({Kind::kProgram}).empty());
  EXPECT_EQ(std::vector<BYTE>{0xFF}, Flash(0, 1));
  EXPECT_EQ(sim::spi::kProtectedStatus, Events({Kind::kWriteStatus}).back().value);
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_));
}

// The cycle ends before the release, so there is no protection to put back and no status write at
// all.
TEST_F(SpiCycle, AStopBeforeTheCycleIsAResetFailure) {
  dlg_.SetStopFlag(1);
  std::vector<BYTE> image = Image();
  EXPECT_EQ(0, flow_.FF_Update(image.data(), kImageSize));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kResetFail}), PostedOf(WM_MP_FAIL));
  EXPECT_TRUE(Events({Kind::kEraseChip, Kind::kWriteStatus}).empty());
}

// For type 23 the image sits behind its length, so address 4112 lies before it and must be cleared
// to four zeros. For type 0 the same address is inside the image and must hold the image's own
// bytes, although the flag is still set.
TEST_F(SpiCycle, TheFirstForceUpdateFlagClearsTheMarkerOfIcTypes23And26) {
  g_dwResetOption = kResetOptInitial & ~kResetOptNewCode;
  flow_.m_dwFlags[2] = 1;
  for (BYTE ic : {BYTE(23), BYTE(0)}) {
    UseICType(ic);
    std::vector<BYTE> image = Image();
    ASSERT_EQ(1, flow_.FF_Update(image.data(), kImageSize)) << int(ic);
    const std::vector<BYTE> want = ic == 23 ? std::vector<BYTE>(4, 0x00)
                                            : std::vector<BYTE>(image.begin() + 4112, image.begin() + 4116);
    EXPECT_EQ(want, Flash(4112, 4)) << int(ic);
  }
}

// answers are the status values the flash gives in turn, the last one again and again; minMs and
// maxMs bound the time between start and stop of the check.
struct EcdsaCase {
  const char* name;
  std::vector<std::uint8_t> answers;
  int result;
  DWORD minMs, maxMs;
};

TEST_F(SpiCycle, TheEcdsaCheckOfIcType26) {
  const EcdsaCase cases[] = {
      {"passed", {2}, 1, 0, 2000},
      {"running, then failed", {1, 4}, 0, 5000, 7000},
      {"running 8 times", {1}, 0, 40000, 42000},
      {"an unknown answer 8 times", {0}, 0, 0, 2000},
  };
  UseICType(26);
  flow_.m_dwFlags[3] = 1;
  g_dwResetOption = kResetOptInitial & ~kResetOptNewCode;
  // The windows are 2 s of platform time: on a slower clock a loaded machine's
  // scheduling delays stay well inside them.
  platform::ScopedClockScale slower(25);
  for (const EcdsaCase& c : cases) {
    SCOPED_TRACE(c.name);
    Configure([&](sim::SpiFlashSettings& s) { s.asyncStatus = c.answers; });
    std::vector<BYTE> image = Image();
    const size_t fails = PostedOf(WM_MP_FAIL).size();
    sim::SpiFlash::ClearEvents(name_);
    EXPECT_EQ(c.result, flow_.FF_Update(image.data(), kImageSize));
    // From the start of the check to its stop, on the platform clock.
    const auto starts = Events({Kind::kAsyncStart});
    ASSERT_EQ(2u, starts.size()) << "start, and the stop that is the same request";
    const std::uint64_t ms = starts.back().t - starts.front().t;
    EXPECT_GE(ms, c.minMs);
    EXPECT_LT(ms, c.maxMs);
    const size_t polls = Events({Kind::kAsyncStatus}).size();
    EXPECT_EQ(c.answers.size() == 1 && c.answers[0] != 2 ? 8u : c.answers.size(), polls);
    const auto posted = PostedOf(WM_MP_FAIL);
    if (c.result) {
      EXPECT_EQ(fails, posted.size());
      EXPECT_EQ(std::vector<BYTE>({tv::kTagBytes[0], tv::kTagBytes[1]}), Flash(kTag, 2));
    } else {
      ASSERT_EQ(fails + 1, posted.size());
      EXPECT_EQ(static_cast<WPARAM>(spiid::kEcdsaFail), posted.back());
      EXPECT_EQ(std::vector<BYTE>(4, 0x00), Flash(kTag, 4)) << "the tag is spoiled";
    }
    EXPECT_EQ(std::vector<BYTE>{image[0]}, Flash(kImageSize, 1)) << "the image sits behind the length";
  }
}

// The reboot decision and its pulse, reached from a test.
struct Reboot : CSPIFlashInfo_USB {
  // The member is not open to the test, but a derived class may take its address through its own
  // name. The resulting pointer fits the base class, so it can be called on the bench's flow
  // object.
  static bool Confirm(CSPIFlashInfo_USB& f, BYTE ic) { return (f.*&Reboot::FF_ConfirmReboot)(ic); }
};

// The settings are given as plain numbers, as the configuration stores them; direct selects the
// ids of a device that reboots without being asked.
struct RebootCase {
  const char* name;
  int console, disable, loop, loopReboot;
  bool direct;
  int answer;  // 0: no box expected
  bool reboot;
};

// Each of the first five rows settles the matter without the operator, so a message box there is
// an error. Only when none of these conditions holds is the question asked and the answer
// followed.
TEST_F(SpiCycle, TheRebootQuestionForIcTypes23_26And30) {
  const RebootCase cases[] = {
      {"console", 1, 0, 0, 0, false, 0, false},
      {"check disabled", 0, 1, 0, 0, false, 0, true},
      {"loop test without reboot", 0, 0, 1, 0, false, 0, false},
      {"loop test with reboot", 0, 0, 1, 1, false, 0, true},
      {"direct-reboot device", 0, 0, 0, 0, true, 0, true},
      {"operator says No", 0, 0, 0, 0, false, IDNO, false},
      {"operator says Yes", 0, 0, 0, 0, false, IDYES, true},
  };
  for (const RebootCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform::msgbox::Script script;
    // Without an answer in the script, a box that appears is recorded as unexpected and fails the
    // round.
    if (c.answer) script.Answer(c.answer);
    g_bCmdLineMode = c.console;
    SetConfigInt(cfg::kSection, "Disable Reboot Check", c.disable);
    SetConfigInt(cfg::kSection, "Loop Test", c.loop);
    SetConfigInt(cfg::kSection, "Loop Test Reboot", c.loopReboot);
    flow_.m_wDevVid = c.direct ? 0x3A41 : tv::kMakerVendorId;
    flow_.m_wDevPid = c.direct ? 0x2101 : tv::kDefaultProductId;
    EXPECT_EQ(c.reboot, Reboot::Confirm(flow_, 30));
    const auto shown = script.Shown();
    ASSERT_EQ(c.answer ? 1u : 0u, shown.size());
    if (c.answer) {
      EXPECT_EQ(L"Reboot the device to launch new FW?", shown[0].text);
      EXPECT_EQ(L"Warning", shown[0].caption);
      // 0x1034 is MB_SYSTEMMODAL, 0x1000, with MB_ICONWARNING, 0x30, and MB_YESNO, 4.
      EXPECT_EQ(0x1034u, shown[0].type);
      EXPECT_EQ(nullptr, shown[0].owner);
    }
    EXPECT_TRUE(script.Unexpected().empty());
  }
  g_bCmdLineMode = 0;
  SetConfigInt(cfg::kSection, "Disable Reboot Check", 1);
  EXPECT_TRUE(Reboot::Confirm(flow_, 0)) << "other IC types always reboot";
}

// All pins go high first and low again afterwards. For type 26 the writes are 0xF970 and 0xF971
// with 0x41, then the same two with 0x40. The registers start at 0x40, so only bit 0 moves. Type
// 30 reboots without a pulse.
TEST_F(SpiCycle, ThePulseOfIcTypes26And23) {
  SetConfigInt(cfg::kSection, "Disable Reboot Check", 0);
  const struct {
    BYTE ic;
    std::vector<DWORD> pins;
  } cases[] = {{26, {0xF970, 0xF971}}, {23, {0x0000}}, {30, {}}};
  for (const auto& c : cases) {
    platform::msgbox::Script script;
    script.Answer(IDYES);
    for (DWORD pin : c.pins) Chip()->SetRegister(static_cast<std::uint16_t>(pin), 0x40);
    sim::SpiFlash::ClearEvents(name_);
    ASSERT_TRUE(Reboot::Confirm(flow_, c.ic));
    const auto writes = Events({Kind::kRegisterWrite});
    ASSERT_EQ(2 * c.pins.size(), writes.size()) << int(c.ic);
    for (size_t i = 0; i < c.pins.size(); ++i) {
      EXPECT_EQ(c.pins[i], writes[i].address);
      EXPECT_EQ(0x41, writes[i].value);
      EXPECT_EQ(c.pins[i], writes[c.pins.size() + i].address);
      EXPECT_EQ(0x40, writes[c.pins.size() + i].value);
    }
    if (!c.pins.empty()) {
      // Measured from the last write that raises a pin to the first that lowers one, the shortest
      // time in which all pins are high.
      EXPECT_GE(writes[c.pins.size()].t - writes[c.pins.size() - 1].t, 20u) << "20 ms high";
    }
  }
}

// The amount to read comes from the global ROM size and not from an argument, so it is set before
// the call; the result is left in the flow's read-back buffer.
TEST_F(SpiCycle, ReadTheWholeFlashThroughTheExtensionUnit) {
  const std::vector<BYTE> image = Image();
  SetFlash(0, image);
  g_dwRomSize = kImageSize;
  ASSERT_EQ(1, flow_.FF_Read());
  EXPECT_EQ(image, flow_.m_vecReadBack);
  const auto reads = Events({Kind::kRead});
  ASSERT_FALSE(reads.empty());
  for (const auto& r : reads) EXPECT_FALSE(r.vendor);
  EXPECT_EQ(0u, flow_.m_dwLibFlags);
  EXPECT_EQ(8, Chip()->DataControlSize());
  ExpectMonotonicProgress();
}

// The reset normally follows the option for new code: on in the first row, off in the second. In
// the third the option is off too, but a newer chip in its ROM is reset all the same.
TEST_F(SpiCycle, EraseChipOrRomModeBlocksAndTheResetAfterIt) {
  const struct {
    DWORD flag2;
    const wchar_t* text;
    DWORD option;
    bool reset;
  } cases[] = {{0, L"", kResetOptInitial, true},
               {0, L"", kResetOptInitial & ~kResetOptNewCode, false},
               {1, L"ROM&&OTP", kResetOptInitial & ~kResetOptNewCode, true}};
  for (const auto& c : cases) {
    flow_.m_dwDevFlag2 = c.flag2;
    flow_.m_strBootModeText = c.text;
    g_dwResetOption = c.option;
    // A dirty byte in each round, so the 0xFF below comes from this erase and not from the one
    // before.
    SetFlash(0, {0x00});
    const auto resets = sim::ChipResets::Count(name_);
    sim::SpiFlash::ClearEvents(name_);
    ASSERT_EQ(1, flow_.FF_Erase()) << c.flag2 << c.option;
    EXPECT_EQ(std::vector<BYTE>{0xFF}, Flash(0, 1));
    EXPECT_EQ(1u, Events({Kind::kEraseChip}).size());
    EXPECT_EQ(c.reset ? resets + 1 : resets, sim::ChipResets::Count(name_)) << c.flag2 << c.option;
    EXPECT_EQ(0u, flow_.m_dwLibFlags & ZV_FLAG_CAPS_KNOWN);
  }
}

}  // namespace
