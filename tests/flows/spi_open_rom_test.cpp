// Into the ROM before programming: newer chips already in their ROM, the
// bank chip running from its flash, and a reset that fails.
#include <gtest/gtest.h>
#include <win/console.h>

#include "flows/TraceLog.h"
#include "spi_bench.h"

namespace {

using flowtest::SpiBench;
using Kind = sim::SpiEvent::Kind;

// Reduces the log to address and value of the register writes, in order, so that a missing, extra
// or swapped write fails the comparison.
std::vector<std::pair<DWORD, BYTE>> RegisterWrites(const std::vector<sim::SpiEvent>& events) {
  std::vector<std::pair<DWORD, BYTE>> v;
  for (const auto& e : events)
    if (e.kind == Kind::kRegisterWrite) v.push_back({e.address, e.value});
  return v;
}

// The first row needs no write, the second one write to 0xFED0. In the last two, 0xD6AD starts
// with the value that the other row expects to be written: 0x20 becomes 0x02 with the flag set,
// 0x02 becomes 0x20 without it. Merely adding the new bit would give 0x22 and fail.
TEST_F(SpiBench, ANewerChipInItsRomNeedsNoReset) {
  const struct {
    const wchar_t* text;
    BYTE b0;
    DWORD bankCopy;
    BYTE d6ad;
    std::vector<std::pair<DWORD, BYTE>> writes;
  } cases[] = {
      {L"ROM", tv::kChipIdVQ2.reg1, 0, 0x00, {}},
      {L"ROM&&OTP", 0x51, 0, 0x00, {{0xFED0, 0x1E}}},
      {L"ROM", 0x52, 1, 0x20, {{0xD6AD, 0x02}}},
      {L"ROM", 0x52, 0, 0x02, {{0xD6AD, 0x20}}},
  };
  for (const auto& c : cases) {
    SetChipId(c.b0, tv::kChipIdVQ2.reg2);
    Chip()->SetRegister(0xD6AD, c.d6ad);
    flow_.m_dwDevFlag2 = 1;
    flow_.m_strBootModeText = c.text;
    flow_.m_dwFlags[1] = c.bankCopy;
    // Cleared in each round, so the 1 expected below comes from this call and not from the round
    // before.
    flow_.m_byBootMode = 0;
    const auto resets = sim::ChipResets::Count(name_);
    sim::SpiFlash::ClearEvents(name_);
    EXPECT_EQ(1, flow_.MP_OpenRomDevice());
    EXPECT_EQ(1, flow_.m_byBootMode);
    EXPECT_EQ(resets, sim::ChipResets::Count(name_));
    EXPECT_EQ(c.writes, RegisterWrites(Events())) << int(c.b0);
  }
  // Posts add up, so this one check after the loop covers all the rounds.
  EXPECT_TRUE(PostedOf(WM_MP_STATUS).empty());
}

TEST_F(SpiBench, TheBankChipRunningFromItsFlashIsSpoiledInsideTheReleaseThenReset) {
  SetChipId(0x51, tv::kChipIdVQ2.reg2);
  flow_.m_dwDevFlag2 = 1;
  flow_.m_strBootModeText = L"SPI";
  const auto resets = sim::ChipResets::Count(name_);
  EXPECT_EQ(1, flow_.MP_OpenRomDevice());
  EXPECT_EQ(resets + 1, sim::ChipResets::Count(name_));
  std::vector<std::string> steps;
  // Only status writes and programs are kept, which shows that both programs lie between release
  // and protect.
  for (const auto& e : Events({Kind::kWriteStatus, Kind::kProgram})) {
    if (e.kind == Kind::kWriteStatus) steps.push_back(e.value ? "protect" : "release");
    if (e.kind == Kind::kProgram) {
      steps.push_back(std::to_string(e.address) + "/" + std::to_string(e.length));
      EXPECT_FALSE(e.vendor) << "through the extension unit";
    }
  }
  // 61440 is 0xF000 and 61438 is 0xEFFE: the byte above the 4096 boundary is written first, then
  // the two tag bytes below it.
  EXPECT_EQ(std::vector<std::string>({"release", "61440/1", "61438/2", "protect"}), steps);
  // Three bytes from 0xEFFE cover both writes, 0xEFFE and 0xEFFF from the second and 0xF000 from
  // the first.
  EXPECT_EQ(std::vector<BYTE>({0x00, 0x00, 0x00}), Flash(0xEFFE, 3));
  EXPECT_EQ(0u, flow_.m_dwLibFlags);
  EXPECT_EQ(std::vector<WPARAM>({spiid::kWaitReset}), PostedOf(WM_MP_STATUS));
}

TEST_F(SpiBench, AnOlderChipInItsRomIsLeftAndAFailedResetIsPostedOnce) {
  flow_.m_dwDevFlag2 = 0;
  sim::ChipResets::Start(name_, 7, 2, false);  // now in its ROM, still on the bus
  EXPECT_EQ(1, flow_.MP_OpenRomDevice());

  // In its code: the reset is needed and the device does not come back.
  sim::ChipResets::Clear(name_);
  sim::ResetKnobs k;
  k.neverBack = true;
  sim::ChipResets::Set(name_, k);
  InitTraceLog();
  win::console::Capture out;
  EXPECT_EQ(0, flow_.MP_OpenRomDevice());
  EXPECT_NE(std::string::npos, out.Text().find("----------------: Device ResetToUpdateFW Fail\r\n"));
  // One entry for the whole test also proves that the first call, with the chip in its ROM, posted
  // no failure.
  EXPECT_EQ(std::vector<WPARAM>({spiid::kResetFail}), PostedOf(WM_MP_FAIL));
}

}  // namespace
