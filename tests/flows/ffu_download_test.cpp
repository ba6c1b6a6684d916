// The SPI-flash download and the console operations on the bench: the
// dialog's and the console's download, the console's refusals, verify, erase
// and dumps, the countdown, and the lists of devices whose flash data is kept.
#include <gtest/gtest.h>
#include <win/resources.h>

#include "ffu_bench.h"
#include "flows/FlashDownloadLists.h"

namespace {

using flowtest::FfuBench;
using flowtest::FfuImage;
using flowtest::kBlockAt;
using flowtest::kKeptAt;
using flowtest::kTag;
using tvtest::BlockWriter;
using tvtest::Bytes;

// The block at 0xF000 takes 0x1000 bytes, so an image of this size ends exactly with it.
constexpr DWORD kSize = 0x10000;

// Uses the default VID and PID, which are on neither list, so no flash data is kept and the whole
// image can be compared.
class Ffu : public FfuBench {};

TEST_F(Ffu, TheDialogsDownloadWritesTheImageAndRefreshesTheDevice) {
  const Bytes image = FfuImage(kSize);
  flow_.m_vecFileImage = image;
  win::console::Capture out;
  ASSERT_EQ(1, flow_.FFU_Download());
  EXPECT_EQ(image, Flash(0, kSize)) << "tag included";
  // The posts are drained before the order is checked: 100 percent progress must come directly
  // before the PASS. The size check guards the index size() - 2.
  const auto posts = Posts();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(static_cast<UINT>(WM_MP_PROGRESS), posts[posts.size() - 2].message);
  EXPECT_EQ(100u, posts[posts.size() - 2].wParam);
  EXPECT_EQ(static_cast<UINT>(WM_MP_PASS), posts.back().message);
  EXPECT_EQ(41755u, posts.back().wParam);
  EXPECT_EQ(0, g_nLastStatus.load());
  EXPECT_EQ(CString(L"Zelvaq"), flow_.m_strSN) << "the new code's manufacturer text";
  EXPECT_EQ(tv::kMakerVendorId, flow_.m_wDevVid);
  EXPECT_FALSE(flow_.m_strDevDescription.IsEmpty()) << "the device texts were refreshed";
  EXPECT_NE(std::string::npos, out.Text().find("Start Download VID is 2c7d PID is 5e31 RevID is 0102"));
  EXPECT_NE(std::string::npos, out.Text().find("After Download VID is 2c7d PID is 5e31 RevID is 0102"));
  EXPECT_TRUE(PostedOf(WM_MP_FAIL).empty());
}

TEST_F(Ffu, TheConsoleWritesAFileAndPostsTheDownloadsPass) {
  g_bCmdLineMode = 1;
  const Bytes image = FfuImage(kSize);
  // Emptied first, so that a refresh of the device texts would show.
  flow_.m_strDevDescription.Empty();
  ASSERT_EQ(1, flow_.Silence_WriteBin(WriteFile("fw.bin", image)));
  EXPECT_EQ(image, Flash(0, kSize));
  EXPECT_EQ(std::vector<WPARAM>({41755}), PostedOf(WM_MP_PASS));
  EXPECT_EQ(0, g_nLastStatus.load());
  EXPECT_TRUE(flow_.m_strDevDescription.IsEmpty()) << "no refresh in the console";
  ASSERT_EQ(1, flow_.Silence_WriteSNBin(WriteFile("fw2.bin", image), L"ignored"));
  EXPECT_EQ(image, Flash(0, kSize)) << "the serial-number argument is not written";
}

// Each case runs on the flash the case before left, so results are measured as changes: the FAIL
// count is compared with the count taken before the call, and the erase events are cleared. A
// refused file must add one FAIL with its id and erase nothing.
TEST_F(Ffu, TheConsoleWriteRefusesFilesBeforeTheDevice) {
  g_bCmdLineMode = 1;
  struct Case {
    const char* name;
    BYTE firmware, ini;
    bool file;
    bool block;
    INT32 status;  // 0: accepted
  };
  // The two numbers are the IC type in the image's block and the one in the layout. Types 8 and 9
  // are accepted for each other, while 8 on 10 gives 41715.
  const Case cases[] = {
      {"no file", 0, 0, false, true, 41530}, {"no block", 0, 0, true, false, 41531},
      {"8 on 10", 8, 10, true, true, 41715}, {"8 on 9", 8, 9, true, true, 0},
      {"9 on 8", 9, 8, true, true, 0},       {"9 on 9", 9, 9, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseLayout(c.ini);
    Bytes image = FfuImage(kSize, BlockWriter(0x55, c.firmware).Build());
    // Zeros over the first eight bytes leave the image without a recognisable block, which gives
    // 41531.
    if (!c.block) std::fill(image.begin() + kBlockAt, image.begin() + kBlockAt + 8, 0x00);
    const CString path = c.file ? WriteFile("fw.bin", image) : CString(L"/nonexistent/fw.bin");
    const size_t fails = PostedOf(WM_MP_FAIL).size();
    sim::SpiFlash::ClearEvents(name_);
    const int r = flow_.FFU_Silence_WriteBin(path);
    EXPECT_EQ(c.status == 0, r == 1);
    const auto posted = PostedOf(WM_MP_FAIL);
    if (c.status) {
      ASSERT_EQ(fails + 1, posted.size());
      EXPECT_EQ(static_cast<WPARAM>(c.status), posted.back());
      EXPECT_EQ(0u, Erases());
    } else {
      EXPECT_EQ(fails, posted.size());
    }
  }
}

TEST_F(Ffu, VerifyPassesOnTheSameBytesAndKeepsTheDifferenceInTheLastStatus) {
  g_bCmdLineMode = 1;
  const Bytes image = FfuImage(kSize);
  SetFlash(0, image);
  const CString path = WriteFile("fw.bin", image);
  ASSERT_EQ(1, flow_.FFU_Silence_VerifyBin(path));
  EXPECT_EQ(std::vector<WPARAM>({41751}), PostedOf(WM_MP_PASS));
  // One byte is inverted: 0x1234 * 7 + 3 ends in 0x6F, so the flash now holds 0x90 there.
  SetFlash(0x1234, {static_cast<BYTE>(~image[0x1234])});
  EXPECT_EQ(0, flow_.Silence_VerifyBin(path));
  // The list is cumulative: the second verify adds its own read PASS, and the mismatch shows only
  // in the return value and g_nLastStatus.
  EXPECT_EQ(std::vector<WPARAM>({41751, 41751}), PostedOf(WM_MP_PASS)) << "the read passed";
  EXPECT_EQ(41709, g_nLastStatus.load());
  EXPECT_TRUE(PostedOf(WM_MP_FAIL).empty());
}

TEST_F(Ffu, EraseEmptiesTheFlashAndTakesItsResetFlag) {
  SetFlash(0, FfuImage(kSize));
  const auto resets = sim::ChipResets::Count(name_);
  ASSERT_EQ(1, flow_.EraseEx(0));
  EXPECT_EQ(Bytes(kSize, 0xFF), Flash(0, kSize));
  EXPECT_EQ(std::vector<WPARAM>({41752}), PostedOf(WM_MP_PASS));
  // EraseEx must leave this bit clear, and this first erase counts only one reset.
  EXPECT_EQ(0u, g_dwResetOption.load() & kResetOptNewCode);
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_)) << "into the ROM only";
  ASSERT_EQ(1, flow_.EraseEx(1));
  EXPECT_EQ(resets + 2, sim::ChipResets::Count(name_)) << "from the ROM back into the code";
}

TEST_F(Ffu, ADumpIsTheFlashOrAFailure) {
  g_bCmdLineMode = 1;
  const Bytes image = FfuImage(kSize);
  SetFlash(0, image);
  g_dwRomSize = kSize;
  // The test does not create the folder out; the dump has to.
  const auto bin = dir_.Path() / "out" / "dump.bin";
  ASSERT_EQ(1, flow_.Silence_ReadBin(flowtest::WinPath(bin)));
  std::ifstream in(bin, std::ios::binary);
  EXPECT_EQ(image, Bytes(std::istreambuf_iterator<char>(in), {}));
  EXPECT_EQ(std::vector<WPARAM>({41751}), PostedOf(WM_MP_PASS));

  const auto hex = dir_.Path() / "dump.txt";
  ASSERT_EQ(1, flow_.Silence_ReadHex(flowtest::WinPath(hex)));
  std::ifstream h(hex, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(h), {});
  // The pattern i * 7 + 3 begins 3, 10, 17, hence 03 0A 11. rfind with position 0 matches only at
  // the start of the text.
  EXPECT_EQ(0u, text.rfind("03 0A 11 ", 0)) << text.substr(0, 16);

  // A folder where the file should go: read, but not written.
  using Op = int (CFlashInfo::*)(const CString&);
  for (Op op : {Op(&CFlashInfo::FFU_Silence_ReadBin), Op(&CFlashInfo::FFU_Silence_ReadHex)}) {
    EXPECT_EQ(0, (flow_.*op)(flowtest::WinPath(dir_.Path())));
    EXPECT_EQ(41938, g_nLastStatus.load());
  }
  wchar_t text2[64] = {};
  LoadStringW(nullptr, 41938, text2, 64);
  EXPECT_EQ(std::wstring(L"Write File Fail!"), text2);
}

TEST_F(Ffu, AFailedReadOfTheDumpIsPostedAndNotWritten) {
  g_dwRomSize = kSize;
  // Only reads that start at 0x3000 are refused, so the failure comes inside the dump's range and
  // must leave no partial file.
  flowtest::FailReadsAt(name_, 0x3000);
  const auto bin = dir_.Path() / "dump.bin";
  EXPECT_EQ(0, flow_.FFU_Silence_ReadBin(flowtest::WinPath(bin)));
  EXPECT_EQ(std::vector<WPARAM>({spiid::kReadFail}), PostedOf(WM_MP_FAIL));
  EXPECT_FALSE(std::filesystem::exists(bin));
}

// The console mode's letters on the SPI-flash object: write, verify, dump, erase.
TEST_F(Ffu, TheConsoleLettersRunTheOperations) {
  g_bCmdLineMode = 1;
  const Bytes image = FfuImage(kSize);
  const CString fw = WriteFile("fw.bin", image);
  const auto dump = dir_.Path() / "dump.bin";
  // The order matters: verify and dump need the flash that W has written, and E comes last because
  // it blanks it.
  ASSERT_EQ(1, flow_.DEV_ExecuteCommand(L'W', fw));
  EXPECT_EQ(0, g_nLastStatus.load());
  ASSERT_EQ(1, flow_.DEV_ExecuteCommand(L'V', fw));
  g_dwRomSize = kSize;
  ASSERT_EQ(1, flow_.DEV_ExecuteCommand(L'R', flowtest::WinPath(dump)));
  EXPECT_TRUE(std::filesystem::exists(dump));
  ASSERT_EQ(1, flow_.DEV_ExecuteSNCommand(L'S', fw, L"SN"));
  ASSERT_EQ(1, flow_.DEV_ExecuteCommand(L'E', CString()));
  EXPECT_EQ(41752, g_nLastStatus.load()) << "the erase's success id stays";
  EXPECT_EQ(Bytes(kSize, 0xFF), Flash(0, kSize));
}

TEST_F(Ffu, TheSlotsOfTheToolHandlers) {
  g_dwResetOption = kResetOptInitial & ~kResetOptNewCode;
  // Update takes m_vecBuiltinImage, not the file image, and posts 41753; Read puts the flash into
  // m_vecReadBack and posts 41751.
  flow_.m_vecBuiltinImage = FfuImage(kSize);
  ASSERT_EQ(1, flow_.Update());
  EXPECT_EQ(flow_.m_vecBuiltinImage, Flash(0, kSize));
  g_dwRomSize = kSize;
  ASSERT_EQ(1, flow_.Read());
  EXPECT_EQ(flow_.m_vecBuiltinImage, flow_.m_vecReadBack);
  EXPECT_EQ(std::vector<WPARAM>({41753, 41751}), PostedOf(WM_MP_PASS));
}

TEST_F(Ffu, IcTypes23And26AreProgrammedWithoutARomReset) {
  g_dwResetOption = kResetOptInitial & ~kResetOptNewCode;
  // Type 0 is the control: with kResetOptNewCode cleared it still counts one reset, while 23 and
  // 26 must count none.
  for (BYTE ic : {BYTE(23), BYTE(26), BYTE(0)}) {
    UseLayout(ic);
    flow_.m_vecFileImage = FfuImage(kSize);
    const auto resets = sim::ChipResets::Count(name_);
    flow_.FFU_Download();
    EXPECT_EQ(ic == 0 ? resets + 1 : resets, sim::ChipResets::Count(name_)) << int(ic);
  }
}

// The flash refuses an address past its end: an image longer than it is
// refused before the ROM code and the erase, the device as it was.
TEST_F(Ffu, AnImageLongerThanTheFlashIsRefusedBeforeTheDeviceIsTouched) {
  const DWORD flash = Chip()->Memory(sim::MemoryKind::kSpi).Size();
  const Bytes before = Flash(0, kSize);
  for (DWORD len : {flash + 1, DWORD{16} << 20}) {
    SCOPED_TRACE(len);
    Bytes image = FfuImage(kSize);
    image.resize(len, 0xFF);
    flow_.m_vecFileImage = image;
    const auto resets = sim::ChipResets::Count(name_);
    const size_t fails = PostedOf(WM_MP_FAIL).size();
    EXPECT_EQ(0, flow_.FFU_Download());
    const auto posted = PostedOf(WM_MP_FAIL);
    ASSERT_EQ(fails + 1, posted.size());
    EXPECT_EQ(41917u, posted.back());
    EXPECT_EQ(41917, g_nLastStatus.load());
    EXPECT_EQ(resets, sim::ChipResets::Count(name_)) << "no reset into the ROM";
    EXPECT_EQ(0u, Erases());
    EXPECT_EQ(before, Flash(0, kSize));
  }
  flow_.m_vecFileImage = FfuImage(flash);
  EXPECT_EQ(1, flow_.FFU_Download()) << "an image as long as the flash fits";
}

TEST_F(Ffu, TheListsAreOneVendorWithTwoProductsAndOnePair) {
  const auto copy = LoadFlashList(kCopyListResource);
  const auto keep = LoadFlashList(kKeepListResource);
  ASSERT_EQ(2u, copy.size());
  EXPECT_EQ(copy[0].wVid, copy[1].wVid);
  EXPECT_NE(copy[0].wPid, copy[1].wPid);
  ASSERT_EQ(1u, keep.size());
  // The Ffu fixture runs as the default device, so a list entry for it would make these downloads
  // keep old flash data and break their comparisons.
  for (const auto& p : {copy[0], copy[1], keep[0]}) {
    EXPECT_FALSE(p.wVid == tv::kMakerVendorId && p.wPid == tv::kDefaultProductId) << "not the default device";
  }
}

// The countdown in the dialog, after a download that passed or failed.
TEST_F(Ffu, SaveSnCountsDownInTheDialogAndKeepsAFailuresId) {
  flowtest::ResultTextDlg dlg;
  // Declared after dlg, so g_pMainDlg is cleared before the dialog is destroyed.
  flowtest::ScopedMainDlg scope(&dlg);
  SetConfigInt(cfg::kSection, "SaveSN", 1);
  flow_.m_strSN = L"SN0001";
  // The pass must come first: the checks on the posts below use its WM_MP_PASS to find where they
  // start.
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    flow_.m_vecFileImage = FfuImage(kSize);
    if (fail) Configure([](sim::SpiFlashSettings& s) { s.failErases = 3; });
    const size_t before = dlg.Texts().size();
    EXPECT_EQ(fail ? 0 : 1, flow_.FFU_Download());
    const auto texts = dlg.Texts();
    ASSERT_EQ(before + (fail ? 3 : 2), texts.size());
    EXPECT_EQ(L"2", texts[before].text);
    EXPECT_EQ(L"1", texts[before + 1].text);
    const auto gap = texts[before + 1].ms - texts[before].ms;
    // One second: a loaded machine stretches the fast clock's sleep by some
    // real milliseconds, never to the next whole second.
    EXPECT_GE(gap, 1000u);
    EXPECT_LT(gap, 2000u);
    if (fail) {
      EXPECT_EQ(L"FAIL", texts[before + 2].text);
      EXPECT_EQ(spiid::kEraseFail, g_nLastStatus.load()) << "the result file's error column";
    }
  }
  ASSERT_TRUE(dlg.WaitForPosts(1));
  // Same idea as Drain: once the sentinel is the last recorded message, everything posted before
  // it has been handled. After 1000 polls it settles for what is there.
  const auto posts = [&] {
    PostMessageW(dlg.GetMainHwnd(), flowtest::kSentinel, 0, 0);
    std::vector<flowtest::Posted> all;
    for (int i = 0; i < 1000; ++i) {
      all = dlg.PostedMessages();
      if (!all.empty() && all.back().message == flowtest::kSentinel) break;
      Sleep(10);
    }
    return all;
  }();
  bool passSeen = false;
  for (const auto& p : posts) {
    // lastStatus is the value at the moment the UI thread recorded the post, so it shows whether a
    // refresh had overwritten the failure's id by then.
    if (p.message == WM_MP_PASS) passSeen = true;
    if (p.message == WM_MP_FAIL) {
      EXPECT_EQ(spiid::kEraseFail, p.lastStatus);
    }
    if (p.message == WM_MP_STATUS && p.wParam == 0 && passSeen) {
      EXPECT_NE(0, p.lastStatus) << "the refresh posts leave the failure's id";
    }
  }
  // Without a PASS the status check in the loop would never run and the test would prove nothing
  // about it.
  EXPECT_TRUE(passSeen);

  // SaveSN is still set, so only the console mode can suppress the countdown.
  g_bCmdLineMode = 1;
  const size_t before = dlg.Texts().size();
  flow_.m_vecFileImage = FfuImage(kSize);
  ASSERT_EQ(1, flow_.FFU_Download());
  EXPECT_EQ(before, dlg.Texts().size()) << "no countdown in the console";
}

}  // namespace
