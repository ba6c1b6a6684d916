// The console's operation letters and its OTP usage report.
#include <gtest/gtest.h>

#include <platform/paths.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devopen_bench.h"
#include "flows/FlashInfo.h"

namespace {

using flowtest::DevBench;

// Records which console slot ran with what.
class SpyFlow : public CSPIFlashInfo_USB {
 public:
  int Silence_WriteBin(const CString& p) override { return Ran("WriteBin", p); }
  // Path and serial number are joined with a bar so that one comparison checks both values and
  // their order.
  int Silence_WriteSNBin(const CString& p, const CString& sn) override { return Ran("WriteSNBin", p + L"|" + sn); }
  int Silence_ReadBin(const CString& p) override { return Ran("ReadBin", p); }
  int Silence_VerifyBin(const CString& p) override { return Ran("VerifyBin", p); }
  int Silence_ReadHex(const CString& p) override { return Ran("ReadHex", p); }
  // Erasing has no path to record, so the number is recorded instead, and any value but 1 becomes
  // "?" and fails the comparison.
  int EraseEx(int n) override { return Ran("EraseEx", n == 1 ? L"1" : L"?"); }
  std::string slot;
  std::wstring arg;

 private:
  // Returns 1 for every slot and leaves g_nLastStatus alone, so a status seen after a command was
  // set by the command code and not by the slot. A second slot run by the same command would
  // overwrite the first.
  int Ran(const char* s, const CString& a) {
    slot = s;
    arg = a.GetString();
    return 1;
  }
};

// R, Y and Z share one slot. Letters are case-sensitive, so w is refused though W works, and S is
// refused here because it needs a serial number and has its own command.
TEST(DevCommand, EachLetterRunsItsSlotWithThePathAndOtherLettersAreNotSupported) {
  struct {
    wchar_t letter;
    const char* slot;  // "" for none
  } cases[] = {{L'E', "EraseEx"}, {L'R', "ReadBin"},   {L'Y', "ReadBin"},  {L'Z', "ReadBin"}, {L'T', "ReadHex"},
               {L'V', "VerifyBin"}, {L'W', "WriteBin"}, {L'D', ""},         {L'S', ""},        {L'X', ""},
               {L'w', ""}};
  for (const auto& c : cases) {
    SpyFlow flow;
    // The old status is nonzero so that the zero expected after a supported letter proves the
    // command cleared it.
    g_nLastStatus = 41709;
    const int r = flow.DEV_ExecuteCommand(c.letter, L"Z:\\fw.bin");
    EXPECT_EQ(c.slot, flow.slot) << char(c.letter);
    if (*c.slot) {
      EXPECT_EQ(1, r);
      EXPECT_EQ(0, g_nLastStatus.load()) << "cleared first";
      EXPECT_EQ(std::string(c.slot) == "EraseEx" ? L"1" : L"Z:\\fw.bin", flow.arg);
    } else {
      EXPECT_EQ(0, r);
      EXPECT_EQ(41500, g_nLastStatus.load());
    }
  }
  g_nLastStatus = 0;
}

// W is valid for the plain command but refused here with 41500, and the argument stays empty
// because no slot may run for a refused letter.
TEST(DevCommand, TheSerialNumberCommandIsLetterSOnly) {
  for (wchar_t letter : {L'S', L'W', L'C'}) {
    SpyFlow flow;
    g_nLastStatus = 41709;
    const int r = flow.DEV_ExecuteSNCommand(letter, L"fw.bin", L"SN42");
    EXPECT_EQ(letter == L'S' ? 1 : 0, r);
    EXPECT_EQ(letter == L'S' ? 0 : 41500, g_nLastStatus.load());
    EXPECT_EQ(letter == L'S' ? L"fw.bin|SN42" : L"", flow.arg);
  }
  g_nLastStatus = 0;
}

// The report reads the VD table of a device's OTP.
class DevUsage : public DevBench {
 protected:
  // The bench must be set up before a device can be plugged in. A fatal failure in SetUp makes the
  // test framework skip the test body, so the tests can rely on an open device.
  void SetUp() override {
    DevBench::SetUp();
    Plug("a", "hub1", 1, tv::kDefaultProductId);
    ASSERT_EQ(1, g_pDevFlow->MP_OpenDevice(0));
  }
  // The size is what matters to the report; the content is filler. A second call overwrites the
  // same file, and the host path is converted back to the form the program expects.
  CString File(size_t size) {
    const std::filesystem::path p = dir_.Path() / "fw.bin";
    std::ofstream(p, std::ios::binary) << std::string(size, '\x5A');
    return CString(platform::FromHostPath(p.string()).c_str());
  }
  // An entry takes five bytes, so entry 1 starts at 16245, with address and length stored high
  // byte first. Programming ORs bits into the memory, so writing an entry number twice would merge
  // the two instead of replacing the first.
  static void Entry(int n, WORD address, WORD length, BYTE flag) {
    const std::vector<std::uint8_t> e{BYTE(address >> 8), BYTE(address), BYTE(length >> 8), BYTE(length), flag};
    sim::FindChipModel("a")->Memory(sim::MemoryKind::kOtp).Write(16240 + 5 * n, e, sim::ChipMemory::Program::kOr);
  }
  tvtest::TempDir dir_;
};

// 15.84 KB is about 16,220 bytes, which holds a 4000-byte file four times but not five, hence the
// 4.
TEST_F(DevUsage, ABlankOtpHasAllItsSpaceFree) {
  ASSERT_EQ(1, g_pDevFlow->DEV_ExecuteCommand(L'C', File(4000)));
  EXPECT_EQ(CString(L"Used OTP Space: 0.00 KB\nFree OTP Space: 15.84 KB\nRemaining Programmable Times: 4."),
            g_pDevFlow->m_strDevInfo);
  EXPECT_EQ(0, g_pDevFlow->m_nUsedOTPBytes);
  EXPECT_EQ(0, g_nLastStatus.load());
}

// Used space is the end of the top entry, not a sum of lengths: 6000 + 200 = 6200, and 0x3F00 +
// 0x0200 = 16640. In the second row about 9,000 bytes are free, enough for some 90 files of 100
// bytes, yet the count is 13, so space is not its only limit.
TEST_F(DevUsage, UsedEntriesRetiredOnesIncludedCountUpToTheTopOne) {
  struct {
    std::vector<std::tuple<int, WORD, WORD, BYTE>> entries;
    size_t file;
    int used;
    const wchar_t* text;
  } cases[] = {
      {{{0, 0, 6000, 0x55}, {1, 6000, 200, 0xAA}}, 4000, 6200,
       L"Used OTP Space: 6.05 KB\nFree OTP Space: 9.79 KB\nRemaining Programmable Times: 2."},
      {{{2, 6200, 1000, 0xFF}}, 100, 7200,
       L"Used OTP Space: 7.03 KB\nFree OTP Space: 8.81 KB\nRemaining Programmable Times: 13."},
      // A damaged table claims more than the code area: nothing is left, never less.
      {{{3, 0x3F00, 0x0200, 0x55}}, 100, 16640,
       L"Used OTP Space: 16.25 KB\nFree OTP Space: 0.00 KB\nRemaining Programmable Times: 0."},
  };
  for (const auto& c : cases) {
    // The device is not wiped between rows, so entries pile up. That is why each row uses higher
    // entry numbers, with the newest on top.
    for (const auto& [n, address, length, flag] : c.entries) Entry(n, address, length, flag);
    ASSERT_EQ(1, g_pDevFlow->DEV_ExecuteCommand(L'C', File(c.file)));
    EXPECT_EQ(CString(c.text), g_pDevFlow->m_strDevInfo);
    EXPECT_EQ(c.used, g_pDevFlow->m_nUsedOTPBytes);
  }
}

TEST_F(DevUsage, AFileThatCannotBeLoadedFailsWithItsStatus) {
  // Seeding the text shows that a failure leaves the previous report in place, so a caller has to
  // go by the result or the status.
  g_pDevFlow->m_strDevInfo = L"before";
  EXPECT_EQ(0, g_pDevFlow->DEV_ExecuteCommand(L'C', L"Z:\\no\\such\\fw.bin"));
  EXPECT_EQ(41530, g_nLastStatus.load()) << "the exit code must say fail";
  EXPECT_EQ(CString(L"before"), g_pDevFlow->m_strDevInfo);
}

TEST_F(DevUsage, IdentifyingAnOtpDeviceKeepsItsUsedSpace) {
  Entry(0, 0, 3000, 0x55);
  // Memory type 6 stands for OTP and has to be set before the device is identified. The result
  // goes to m_strOTPText, apart from the report text, with 3000 bytes shown as 2.93 KB.
  g_nMemoryType = 6;
  g_pDevFlow->DEV_IdentifyDevice();
  EXPECT_EQ(3000, g_pDevFlow->m_nUsedOTPBytes);
  EXPECT_EQ(CString(L"Used OTP Space: 2.93 KB, Remain OTP Space: 12.91 KB."), g_pDevFlow->m_strOTPText);
}

}  // namespace
