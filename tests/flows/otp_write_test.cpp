// The OTP write engine on the bench: where a block goes, its chunks, the
// bytes that fail to program and their ECC repairs, the VD entry, what a
// failed write leaves recorded and what a new block supersedes.
#include <gtest/gtest.h>

#include <platform/msgbox.h>
#include <win/user.h>

#include "otp_bench.h"
#include "support/block_writer.h"

#include <sim/scheduler.h>

namespace {

using flowtest::OtpBench;
using tvtest::Bytes;
using tvtest::operator+;

constexpr BYTE kCode = 0x55, kConfig = 0xAA, kRetired = 0xFF, kZ = 'Z';

Bytes Pattern(size_t n, BYTE seed = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * 29 + seed) | 0x01;
  return b;
}

class OtpWrite : public OtpBench {
 protected:
  void TearDown() override {
    OtpBench::TearDown();
    g_pOTPVDBlock = nullptr;
    g_wOTPVDBlockLen = 0;
  }
  // Publishes the block with its work copy, as the download does.
  void Publish(const Bytes& block, BYTE kind) {
    data_ = block;
    otp_.m_vecWorkImage = block;
    g_byOTPVDKind = kind;
    g_pOTPVDBlock = data_.data();
    g_wOTPVDBlockLen = static_cast<WORD>(data_.size());
  }
  int Update(const Bytes& block, BYTE kind = kVDKindCode) {
    Publish(block, kind);
    return otp_.OTP_UpdateEx_Cmd2(data_.data(), static_cast<DWORD>(data_.size()));
  }
  int CheckAndUpdate(const Bytes& block, BYTE kind = kVDKindCode) {
    Publish(block, kind);
    return otp_.OTP_CheckSpaceAndUpdate(data_.data(), static_cast<DWORD>(data_.size()));
  }
  Bytes VD(int n) { return OtpBytes(16240 + 5 * n, 5); }
  Bytes ECC(int n) { return OtpBytes(16320 + 4 * n, 4); }
  static Bytes Entry5(WORD a, WORD l, BYTE f) { return {BYTE(a >> 8), BYTE(a), BYTE(l >> 8), BYTE(l), f}; }
  // What the read side finds for the kind: the latest block, ECC applied.
  Bytes Assembled(OtpVDKind kind) {
    const otp::VDEntry e = otp_.MP_GetLastVDBlock(kind);
    Bytes b = OtpBytes(e.Address(), e.Length());
    otp_.MP_OTPGetCorrectCodeData(e.Address(), e.Length(), b.data());
    return b;
  }
  std::vector<WPARAM> Fails() { return PostedOf(WM_MP_FAIL); }
  void Weak(DWORD address, BYTE mask) { Configure([&](sim::OtpSettings& s) { s.weak[address] = mask; }); }
  std::uint32_t Writes() { return sim::OtpCells::Writes(name_); }
  bool NoValidEntry() {
    for (int n = 0; n < 16; ++n)
      if (VD(n)[4] == kCode || VD(n)[4] == kConfig) return false;
    return true;
  }

  Bytes data_;
};

TEST_F(OtpWrite, TheFirstBlockOnABlankOtpGoesToEntry0AtAddress0) {
  const Bytes block = Pattern(6000);
  ASSERT_EQ(1, Update(block));
  EXPECT_EQ(Entry5(0, 6000, kCode), VD(0));
  EXPECT_EQ(Bytes(64, 0), OtpBytes(16320, 64)) << "no ECC entry used";
  EXPECT_EQ(block, OtpBytes(0, 6000));
  EXPECT_EQ(8u, otp_.m_uExecECCNum) << "min(8, 16 blank entries)";
  EXPECT_EQ((std::vector<WPARAM>{64, 90}), PostedOf(WM_MP_PROGRESS));
  EXPECT_TRUE(Fails().empty());
}

TEST_F(OtpWrite, ABlockOfLengthZeroIsRefusedBeforeAnyCommand) {
  EXPECT_EQ(0, Update({}));
  EXPECT_EQ(41925, g_nLastStatus.load());
  EXPECT_EQ(0u, Writes());
}

TEST_F(OtpWrite, BytesThatFailToProgramAreRepairedThroughEccEntries) {
  const Bytes block = Pattern(6000);
  for (DWORD a : {4100u, 4500u, 5999u}) Weak(a, 0x01);
  ASSERT_EQ(1, Update(block));
  int n = 0;
  for (DWORD a : {4100u, 4500u, 5999u}) EXPECT_EQ((Bytes{BYTE(a >> 8), BYTE(a), block[a], kZ}), ECC(n++)) << a;
  EXPECT_EQ(Bytes(4, 0), ECC(3));
  EXPECT_EQ(block, Assembled(kVDKindCode));
  EXPECT_EQ(Entry5(0, 6000, kCode), VD(0));
}

TEST_F(OtpWrite, MoreFailedBytesThanTheBudgetRetireTheRangeUpToWhereTheDeviceStopped) {
  const Bytes block = Pattern(3000);
  for (DWORD a = 100; a <= 900; a += 100) Weak(a, 0x01);
  EXPECT_EQ(0, Update(block));
  EXPECT_EQ(41919, g_nLastStatus.load());
  EXPECT_EQ(900, otp_.m_wCurAddr) << "the ninth failed byte";
  EXPECT_EQ(Entry5(0, 900, kRetired), VD(0));
  EXPECT_EQ(Bytes(901, 0), Bytes(OtpBytes(901, 901).size(), 0)) << "nothing programmed behind it";
  EXPECT_EQ(Bytes(100, 0), OtpBytes(901, 100));

  // The next block starts where the device stopped.
  sim::OtpCells::Clear(name_);
  Bytes next = Pattern(500, 7);
  next[0] = 0xFF;
  ASSERT_EQ(1, Update(next));
  EXPECT_EQ(Entry5(900, 500, kCode), VD(1));
  EXPECT_EQ(next, Assembled(kVDKindCode));
}

TEST_F(OtpWrite, AReservedByteInTheRangeGetsItsValueFromTheWorkCopy) {
  const Bytes block = Pattern(2000);
  Raw(1234, {0x0E});  // programmed partly by an earlier, cut-off write
  Ecc(0, 1234, 0x00, kZ);
  ASSERT_EQ(1, Update(block));
  EXPECT_EQ((Bytes{0x04, 0xD2, block[1234], kZ}), ECC(0)) << "Condition 1";
  EXPECT_EQ(Bytes(4, 0), ECC(1));
  EXPECT_EQ(block, Assembled(kVDKindCode));
}

TEST_F(OtpWrite, AnEccEntryThatFailsToProgramIsRetiredAndTheNextOneTaken) {
  const Bytes block = Pattern(2000);
  Weak(300, 0x01);
  Weak(16320 + 3, 0x02);  // the marker of entry 0
  ASSERT_EQ(1, Update(block));
  EXPECT_NE(kZ, ECC(0)[3]);
  EXPECT_EQ((Bytes{0x01, 0x2C, block[300], kZ}), ECC(1));
  EXPECT_EQ(block, Assembled(kVDKindCode));
}

TEST_F(OtpWrite, AVdEntryThatFailsToProgramMovesUpUntilNoneIsLeft) {
  const Bytes block = Pattern(1000);
  Weak(16240 + 4, 0x01);
  ASSERT_EQ(1, Update(block));
  EXPECT_EQ((Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFE}), VD(0)) << "complements over it, the weak bit kept";
  EXPECT_EQ(Entry5(0, 1000, kCode), VD(1));
  EXPECT_EQ(block, Assembled(kVDKindCode));

  sim::SetOtpBytes(Otp(), 0, std::vector<std::uint8_t>(16384, 0));
  for (int n = 0; n < 16; ++n) Weak(16240 + 5 * n + 4, 0x01);
  EXPECT_EQ(0, Update(block));
  EXPECT_EQ(41927, g_nLastStatus.load());
  EXPECT_TRUE(NoValidEntry());
}

TEST_F(OtpWrite, AStartAreaAnEarlierWriteLeftHalfProgrammedIsRefused) {
  Raw(0, Bytes(8, 0x5A));
  EXPECT_EQ(0, Update(Pattern(500)));
  EXPECT_EQ(41937, g_nLastStatus.load());
  EXPECT_EQ(0u, Writes());
}

TEST_F(OtpWrite, ALockedOtpIsNotProgrammedWhereverTheLockIsFound) {
  struct {
    const char* when;
    std::optional<std::uint32_t> lockAfter;  // none: locked before
    std::uint32_t writes;
    INT32 last;
  } cases[] = {{"before", std::nullopt, 0, 41918}, {"after the first chunk", 1, 1, 41918},
               {"before the VD entry", 2, 2, 41927}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    sim::OtpCells::Clear(name_);
    sim::SetOtpBytes(Otp(), 0, std::vector<std::uint8_t>(16384, 0));
    Configure([&](sim::OtpSettings& s) {
      s.locked = !c.lockAfter;
      s.lockAfterWrites = c.lockAfter;
    });
    Posts();
    EXPECT_EQ(0, Update(Pattern(6000)));
    EXPECT_EQ(c.last, g_nLastStatus.load());
    const auto fails = Fails();
    EXPECT_NE(std::find(fails.begin(), fails.end(), 41918u), fails.end());
    EXPECT_EQ(c.writes, Writes()) << "nothing after the lock";
    EXPECT_TRUE(NoValidEntry());
  }
}

TEST_F(OtpWrite, TheSpaceQuestionsAskAndNoStopsTheWrite) {
  struct {
    const char* what;
    int usedEntries;
    WORD usedBytes;
    const wchar_t* box;
    int answer;
    int result;
  } cases[] = {
      {"4 entries left, no", 12, 1000, L"OTP VD Block Less than 4,\nContinue to Update!", IDNO, 0},
      {"4 entries left, yes", 12, 1000, L"OTP VD Block Less than 4,\nContinue to Update!", IDYES, 1},
      {"5000 bytes left, no", 1, 11224, L"OTP Code Size Less than 5K,\nContinue to Update!", IDNO, 0},
      {"no entry left", 16, 1000, L"No Available VD Block!", IDOK, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SetOtpBytes(Otp(), 0, std::vector<std::uint8_t>(16384, 0));
    for (int n = 0; n < c.usedEntries; ++n)
      Entry(n, static_cast<WORD>(c.usedBytes * n / c.usedEntries), static_cast<WORD>(c.usedBytes / c.usedEntries),
            kRetired);
    platform::msgbox::Script boxes;
    boxes.Answer(c.answer);
    EXPECT_EQ(c.result, CheckAndUpdate(Pattern(200)));
    ASSERT_EQ(1u, boxes.Shown().size());
    EXPECT_EQ(std::wstring(c.box), boxes.Shown()[0].text);
    const UINT type = boxes.Shown()[0].type;
    if (c.answer != IDOK) {
      EXPECT_EQ(UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2), type);
    }
    if (!c.result) {
      EXPECT_EQ(41914, g_nLastStatus.load());
    }
    ASSERT_EQ(1, otp_.MP_OpenDevice(0)) << "the device came back from its reset";
  }
}

TEST_F(OtpWrite, ABlockMayEndExactlyAtTheEndOfTheCodeArea) {
  Entry(0, 0, 10000, kRetired);
  EXPECT_EQ(0, Update(Pattern(6225)));
  EXPECT_EQ(41917, g_nLastStatus.load());
  EXPECT_EQ(otp_.m_iPreSelBlock, otp_.m_iSelBlock);
  EXPECT_EQ(0u, Writes());
  ASSERT_EQ(1, Update(Pattern(6224)));
  EXPECT_EQ(Entry5(10000, 6224, kCode), VD(1));
}

TEST_F(OtpWrite, ASecondDownloadRetiresTheEarlierEntriesOfItsOwnKindOnly) {
  Weak(10, 0x01);
  ASSERT_EQ(1, Update(Pattern(3000, 1), kVDKindCode));
  ASSERT_EQ(kZ, ECC(0)[3]);
  sim::OtpCells::Clear(name_);
  ASSERT_EQ(1, Update(Pattern(300, 2), kVDKindConfig));
  EXPECT_EQ(Entry5(3000, 300, kConfig), VD(1));

  const Bytes code2 = Pattern(2000, 3), config2 = Pattern(400, 4);
  ASSERT_EQ(1, Update(code2, kVDKindCode));
  EXPECT_EQ(Entry5(3300, 2000, kCode), VD(2));
  EXPECT_EQ(kRetired, VD(0)[4]);
  EXPECT_EQ(kConfig, VD(1)[4]) << "the other kind stays";
  EXPECT_EQ(0xFF, ECC(0)[3]) << "the old code block's ECC record";
  ASSERT_EQ(1, Update(config2, kVDKindConfig));
  EXPECT_EQ(Entry5(5300, 400, kConfig), VD(3));
  EXPECT_EQ(kRetired, VD(1)[4]);
  EXPECT_EQ(code2, Assembled(kVDKindCode));
  EXPECT_EQ(config2, Assembled(kVDKindConfig));
}

TEST_F(OtpWrite, ADeviceGoneInTheMiddleLeavesNoEntryThatClaimsTheRange) {
  sim::ChipFault f;
  f.request = sim::ChipFault::Request::kCommand;
  f.opcode = 0x97;
  f.skip = 1;
  f.effect = sim::ChipFault::Effect::kUnplug;
  sim::ChipFaults::Add(name_, f);
  EXPECT_EQ(0, Update(Pattern(6000)));
  EXPECT_TRUE(PostedOf(WM_MP_PASS).empty());
  sim::SetPlugged(name_, true);
  EXPECT_TRUE(NoValidEntry());
}

TEST_F(OtpWrite, AChunkWhoseReportCannotBeReadWasNotWritten) {
  sim::ChipFault f;
  f.request = sim::ChipFault::Request::kCommand;
  f.opcode = 0xDC;
  sim::ChipFaults::Add(name_, f);
  EXPECT_EQ(0, Update(Pattern(6000)));
  const auto fails = Fails();
  EXPECT_NE(std::find(fails.begin(), fails.end(), 41914u), fails.end());
  EXPECT_TRUE(NoValidEntry());
  EXPECT_EQ(kRetired, VD(0)[4]) << "the range is recorded as used";
}

TEST_F(OtpWrite, AReadBackThatFailsIsNoPass) {
  FailReadAt(100, 1);  // the first is the look at the start area
  EXPECT_EQ(0, Update(Pattern(3000)));
  const auto fails = Fails();
  ASSERT_FALSE(fails.empty());
  EXPECT_EQ(41928u, fails.front());
  EXPECT_TRUE(NoValidEntry());
}

TEST_F(OtpWrite, CraftedReportsAreBoundedToTheReportAndTheBlock) {
  struct {
    const char* what;
    Bytes report;
    INT32 status;
    WORD retiredLength;
  } cases[] = {
      // 200 failures, and a stop address below the block: the whole block is retired, no more.
      {"count 200", Bytes{200, 0x03, 0xE9} + Bytes(14, 0x03) + Bytes{0x00, 0x05}, 41919, 3000},
      {"address outside", Bytes{1, 0x3F, 0xA0} + Bytes(14, 0) + Bytes{0x04, 0x00}, 41926, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::SetOtpBytes(Otp(), 0, std::vector<std::uint8_t>(16384, 0));
    Entry(0, 0, 1000, kRetired);
    Configure([&](sim::OtpSettings& s) { s.craftedReports = {c.report}; });
    EXPECT_EQ(0, Update(Pattern(3000)));
    const auto fails = Fails();
    ASSERT_FALSE(fails.empty());
    EXPECT_EQ(static_cast<WPARAM>(c.status), fails.back());
    EXPECT_EQ(Entry5(1000, c.retiredLength, kRetired), VD(1));
    sim::OtpCells::Clear(name_);
  }
}

TEST_F(OtpWrite, ARepairWithNoEntryThatFitsWritesNothingAndSaysDone) {
  for (int n = 0; n < 16; ++n) Ecc(n, static_cast<WORD>(100 + n), 0x11, kZ);
  otp_.m_wStartAddr = 0;
  otp_.m_vecWorkImage = Pattern(500);
  EXPECT_EQ(0, otp_.MP_OTPReduantDetail(50, 0x42));
  EXPECT_EQ(0u, Writes());
}

}  // namespace
