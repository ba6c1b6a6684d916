// The vendor-request carrier against the bench's chip: what goes in comes
// back out of the chip's memories, and requests that share a code in the
// other direction reach different operations.
#include <gtest/gtest.h>

#include <win/console.h>

#include <algorithm>
#include <vector>

#include "device/VendorRequest.h"
#include "xu_bench.h"

#include <sim/chip_vendor.h>

namespace {

// Runs the vendor-request carrier against a simulated chip that keeps real memory contents, so the
// tests judge effects and not packets. Data goes in through a write, comes back through the
// matching read, and in places is also looked up in the chip directly, which catches a mistake
// that write and read have in common. The chip's busy settings are static, so the fixture clears
// them when a test ends.
class VrChip : public ::testing::Test {
 protected:
  VrChip() : vr_(bench_.Context()) { bench_.Chip(); }
  ~VrChip() override { sim::ChipVendorKnobs::Clear(); }
  // Declared before the carrier because members are built in this order and the carrier's
  // constructor takes the bench's context.
  tvtest::XuBench bench_;
  CVendorRequestV2 vr_;
  win::console::Capture out_;
};

std::vector<BYTE> Pattern(DWORD n, BYTE seed) {
  std::vector<BYTE> v(n);
  for (DWORD i = 0; i < n; ++i) v[i] = static_cast<BYTE>(seed + i * 7);
  return v;
}

TEST_F(VrChip, SpiFlashProgramsAndReadsBackAcrossPieces) {
  const auto data = Pattern(0x2100, 3);
  // NOR flash programming can only clear bits, so the block is erased first. The 8448 bytes end at
  // 0x22110, inside the erased 64 KiB.
  ASSERT_EQ(vr_.SPI_SF_EraseBlock(0x20000, 0x10000, TRUE), S_OK);
  ASSERT_EQ(vr_.SPI_SF_Write(0x20010, static_cast<DWORD>(data.size()), data.data(), nullptr, nullptr), S_OK);
  std::vector<BYTE> back(data.size());
  ASSERT_EQ(vr_.SPI_SF_Read(0x20010, static_cast<DWORD>(back.size()), back.data(), 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(back, data);
  EXPECT_EQ(bench_.Chip()->Memory(sim::MemoryKind::kSpi).Read(0x20010, 4), std::vector<std::uint8_t>(data.begin(), data.begin() + 4));
}

TEST_F(VrChip, BlockEraseAndEepromReadShareACodeButNotADirection) {
  const auto data = Pattern(16, 9);
  ASSERT_EQ(vr_.I2C_EEP8_Write(0x40, 16, data.data(), nullptr, nullptr), S_OK);  // 40 36
  std::vector<BYTE> back(16);
  ASSERT_EQ(vr_.I2C_EEP8_Read(0x40, 16, back.data(), nullptr, nullptr), S_OK);  // C0 35
  EXPECT_EQ(back, data);
  // Code 35 with type C0 reads the EEPROM; with 40 it erases flash. Were the two mixed up, the
  // second read would no longer return the data.
  ASSERT_EQ(vr_.SPI_SF_EraseBlock(0, 0x10000, FALSE), S_OK);  // 40 35: flash, not the EEPROM
  ASSERT_EQ(vr_.I2C_EEP8_Read(0x40, 16, back.data(), nullptr, nullptr), S_OK);
  EXPECT_EQ(back, data);
  EXPECT_EQ(bench_.Chip()->Memory(sim::MemoryKind::kSpi).Read(0, 2), (std::vector<std::uint8_t>{0xFF, 0xFF}));
}

TEST_F(VrChip, ABusyBlockEraseIsPolledUntilDoneOrTimedOut) {
  platform::ScopedClockScale fast(1000);
  sim::ChipVendorKnobs::SetEraseBusyPolls("a", 3);
  EXPECT_EQ(vr_.SPI_SF_EraseBlock(0x10000, 0x10000, TRUE), S_OK);
  // An erase that stays busy must end in a time-out rather than poll forever.
  sim::ChipVendorKnobs::SetEraseBusyPolls("a", sim::ChipVendorKnobs::kNever);
  EXPECT_EQ(vr_.SPI_SF_EraseBlock(0x10000, 0x10000, TRUE), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
}

TEST_F(VrChip, RegistersEeprom16AndTheStatusRegister) {
  BYTE id[2] = {};
  ASSERT_EQ(vr_.ReadMem(0xFE21, 2, id, nullptr, nullptr), S_OK);
  EXPECT_EQ(id[0], tv::kDefaultChipId.reg1);
  EXPECT_EQ(id[1], tv::kDefaultChipId.reg2);
  const BYTE v = 0x5A;
  ASSERT_EQ(vr_.WriteMem(0xC3BA, 1, &v, nullptr, nullptr), S_OK);
  EXPECT_EQ(bench_.Chip()->Register(0xC3BA), 0x5A);
  const auto data = Pattern(8, 1);
  ASSERT_EQ(vr_.I2C_EEP16_Write(0x1234, 8, data.data(), nullptr, nullptr), S_OK);
  std::vector<BYTE> back(8);
  ASSERT_EQ(vr_.I2C_EEP16_Read(0x1234, 8, back.data(), nullptr, nullptr), S_OK);
  EXPECT_EQ(back, data);
  BYTE sr = 0xEE;
  ASSERT_EQ(vr_.SPI_SF_WriteSr(0x8C), S_OK);
  ASSERT_EQ(vr_.SPI_SF_ReadSr(&sr), S_OK);
  // 0x8C has bit 0 clear, so masking that bit hides no difference in the value written.
  EXPECT_EQ(sr & ~0x01, 0x8C);  // the flash may still show the write in progress
}

TEST_F(VrChip, StatusPagesCarryTheVendorIdentityAndTheShippedVersion) {
  BYTE page0[104] = {};
  ASSERT_EQ(vr_.GetDevStatus(0, page0, sizeof page0), S_OK);
  // Pages hold 8 bytes, so offset 24 is the start of page 3; the version at 0x0C begins in the
  // middle of page 0x81.
  EXPECT_TRUE(std::equal(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity), page0 + 24));
  BYTE page128[32] = {};
  ASSERT_EQ(vr_.GetDevStatus(0x80, page128, sizeof page128), S_OK);
  EXPECT_TRUE(std::equal(std::begin(tv::kShippedCodeVersion), std::end(tv::kShippedCodeVersion), page128 + 0x0C));
}

TEST_F(VrChip, UnknownRequestsStall) {
  BYTE b[4];
  // The stall comes back as Windows error 31, which as an HRESULT is the 8007001f printed below.
  EXPECT_EQ(vr_.ReadIMem(0, 4, b, nullptr, nullptr), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));  // C0 23: not this chip's
  EXPECT_NE(out_.Text().find("CVendorRequestV2 SendRequest failed: 8007001f"), std::string::npos);
}

}  // namespace
