// The vendor-request carrier on the wire: every case is the setup packets
// (bmRequestType bRequest wValue wIndex wLength, as sent) it must produce.
#include <gtest/gtest.h>

#include <win/console.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/VendorRequest.h"
#include "device/ZvCamDevice.h"
#include "proxy_bench.h"

#include <platform/clock.h>

using tvtest::HexBytes;
using tvtest::ProxyBench;
using Result = sim::ControlHandler::Result;

namespace {

// Checks the vendor-request carrier by the exact setup packets it sends. The fixture attaches to
// the bench device and scripts its answers; a test calls one or more operations and compares the
// packets, turned into hex strings from the driver's event list, with the expected ones. What a
// packet does not show, such as time-outs, outgoing data, progress callbacks and printed errors,
// is checked separately. Since the comparison covers the whole list, an extra or missing request
// fails as surely as a wrong one.
std::string Hex(const std::uint8_t* p, std::size_t n) {
  std::string s;
  // Two hex digits and the terminating zero.
  char b[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

// "C025 0001 0048 0010" style: the 8 setup bytes in wire order.
std::vector<std::string> Wire() {
  std::vector<std::string> out;
  for (const auto& e : ProxyBench::Events()) {
    if (e.ioctl != IOCTL_ZELUPX_SUBMIT_URB) continue;
    // The bytes stay in wire order, low byte first, so a wIndex of 0x4800 reads "0048" in the
    // expected strings.
    const auto b = e.setup.Bytes();
    out.push_back(Hex(b.data(), 2) + " " + Hex(b.data() + 2, 2) + " " + Hex(b.data() + 4, 2) + " " +
                  Hex(b.data() + 6, 2));
  }
  return out;
}

struct Progress {
  std::vector<DWORD> pieces;
  // Static so that it fits a plain function pointer; the object travels in the user argument. n is
  // the size of the piece just moved, not a running total.
  static void Cb(void* user, DWORD n) { static_cast<Progress*>(user)->pieces.push_back(n); }
};

// Fixture for the wire tests. The carrier is given the address of ctx_, which is declared before
// it and therefore destroyed after it. The token pair goes into ctx_ before the carrier is built.
class VrWire : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.hZvProxyDev = bench_.Attach("a");
    ProxyBench::Script("a", [this](const sim::SetupPacket& s, const std::vector<std::uint8_t>&,
                                   std::vector<std::uint8_t>& in) { return Answer(s, in); });
    vr_ = std::make_unique<CVendorRequestV2>(&ctx_);
  }
  Result Answer(const sim::SetupPacket& s, std::vector<std::uint8_t>& in) {
    // C0 36 is the erase poll and gets one byte: 0 until poll number pollsUntilDone_, then 1. The
    // EEPROM write also uses code 36 but with type 40, so it does not count as a poll.
    if (s.bmRequestType == 0xC0 && s.bRequest == 0x36) {
      in.push_back(++polls_ >= pollsUntilDone_ ? 1 : 0);
      return Result::kAck;
    }
    // Page p of the status area holds p * 16 + i.
    for (int i = 0; s.In() && i < s.wLength; ++i) in.push_back(static_cast<std::uint8_t>((s.wValue & 0xFF) * 16 + i));
    return Result::kAck;
  }
  // The n-th vendor request (1-based) fails with a Windows error.
  static void FailRequest(int n, DWORD error) {
    // Held by shared pointer so that copies of the hook go on with the same count. Requests before
    // and after the n-th run normally.
    auto count = std::make_shared<int>(0);
    sim::UsbBus::Get().SetFaultHook("a", [count, n, error](const sim::ControlRequest&) {
      sim::FaultAction a;
      if (++*count == n) {
        a.kind = sim::FaultAction::Kind::kFailIoctl;
        a.error = error;
      }
      return a;
    });
  }

  ProxyBench bench_;
  ZvCamDeviceContext ctx_{};
  std::unique_ptr<CVendorRequestV2> vr_;
  int polls_ = 0;
  int pollsUntilDone_ = 1;
};

// 0x14800 splits into 1 for the high byte of wValue ("0001") and 0x4800 for wIndex ("0048"). The
// next pieces start 0x1000 further on, and the last one carries the remaining 10000 - 8192 = 1808
// bytes, 0x0710.
TEST_F(VrWire, ReadMemGoesInPiecesOf4096WithAddressBits16To19InWValue) {
  std::vector<BYTE> buf(10000);
  Progress p;
  EXPECT_EQ(vr_->ReadMem(0x14800, 10000, buf.data(), &Progress::Cb, &p), S_OK);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"C025 0001 0048 0010", "C025 0001 0058 0010", "C025 0001 0068 1007"}));
  EXPECT_EQ(p.pieces, (std::vector<DWORD>{4096, 4096, 1808}));
}

struct EncodingCase {
  const char* name;
  std::function<HRESULT(CVendorRequestV2&)> op;
  std::vector<std::string> wire;
};

// Takes the attached carrier from the wire fixture and the case from the table, so each row runs
// on a fresh device and an empty event list.
class VrEncoding : public VrWire, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(VrEncoding, SendsExactlyTheseRequests) {
  EXPECT_EQ(GetParam().op(*vr_), S_OK);
  EXPECT_EQ(Wire(), GetParam().wire);
}

// Global because the table's lambdas capture nothing. The contents don't matter there, since only
// setup packets are compared.
BYTE g_buf[256];
WORD g_word;

// In the SPI rows the address bits above 16 go into the high byte of wValue: 0x123456 becomes
// "0012" and "5634". The low byte is free for an extra value, so extra 7 at 0x20000 gives "0702".
// Erasing 5000 bytes of EEPROM is two writes, 4096 bytes at 0 and 904 (0x0388, "8803") at 0x1000.
INSTANTIATE_TEST_SUITE_P(
    Table, VrEncoding,
    ::testing::Values(
        EncodingCase{"SpiWrite", [](CVendorRequestV2& v) { return v.SPI_SF_Write(0x123456, 16, g_buf, nullptr, nullptr); },
                     {"402F 0012 5634 1000"}},
        EncodingCase{"SpiReadExtra0",
                     [](CVendorRequestV2& v) { return v.SPI_SF_Read(0x20000, 16, g_buf, 0, nullptr, nullptr); },
                     {"C02E 0002 0000 1000"}},
        EncodingCase{"SpiReadExtra7",
                     [](CVendorRequestV2& v) { return v.SPI_SF_Read(0x20000, 16, g_buf, 7, nullptr, nullptr); },
                     {"C02E 0702 0000 1000"}},
        EncodingCase{"ResetToUpdateFWKeepsTheLowByte", [](CVendorRequestV2& v) { return v.ResetToUpdateFW(0x1FF); },
                     {"4020 FF00 0000 0000"}},
        EncodingCase{"ResetToNewCode", [](CVendorRequestV2& v) { return v.ResetToNewCode(3); }, {"4021 0300 0000 0000"}},
        EncodingCase{"ResetToRom", [](CVendorRequestV2& v) { return v.ResetToRom(); }, {"4022 0000 0000 0000"}},
        EncodingCase{"WriteMem", [](CVendorRequestV2& v) { return v.WriteMem(0xC3BA, 1, g_buf, nullptr, nullptr); },
                     {"4024 0000 BAC3 0100"}},
        EncodingCase{"ReadPhyIsOneRequest", [](CVendorRequestV2& v) { return v.ReadPhy(0x30010, 8, g_buf); },
                     {"C027 0003 1000 0800"}},
        EncodingCase{"SpiReadSr", [](CVendorRequestV2& v) { return v.SPI_SF_ReadSr(g_buf); }, {"C030 0000 0000 0100"}},
        EncodingCase{"SpiWriteSr", [](CVendorRequestV2& v) { return v.SPI_SF_WriteSr(0x18C); },
                     {"4031 0000 0000 0100"}},
        EncodingCase{"SpiReadId", [](CVendorRequestV2& v) { return v.SPI_SF_ReadID(g_buf); }, {"C02D 0000 0000 0800"}},
        EncodingCase{"SpiEraseChip", [](CVendorRequestV2& v) { return v.SPI_SF_EraseChip(20000); },
                     {"4032 0000 0000 0000"}},
        EncodingCase{"SpiEraseSector", [](CVendorRequestV2& v) { return v.SPI_SF_EraseSector(0x21000, 0x1000); },
                     {"4033 0002 0010 0000"}},
        EncodingCase{"SpiEraseBlockNoWaitIsOneRequest",
                     [](CVendorRequestV2& v) { return v.SPI_SF_EraseBlock(0x10000, 0x10000, FALSE); },
                     {"4035 0001 0000 0000"}},
        EncodingCase{"SpiWriteTag", [](CVendorRequestV2& v) { return v.SPI_SF_WriteTag(); }, {"4034 0000 0000 0000"}},
        EncodingCase{"Eep8ReadAndWriteShareNoCode",
                     [](CVendorRequestV2& v) {
                       // S_OK is 0, so results joined with | are S_OK only if both operations
                       // succeeded.
                       return v.I2C_EEP8_Read(0x10, 4, g_buf, nullptr, nullptr) |
                              v.I2C_EEP8_Write(0x10, 4, g_buf, nullptr, nullptr);
                     },
                     {"C035 0000 1000 0400", "4036 0000 1000 0400"}},
        EncodingCase{"Eep16", [](CVendorRequestV2& v) { return v.I2C_EEP16_Read(0x1234, 2, g_buf, nullptr, nullptr); },
                     {"C037 0000 3412 0200"}},
        EncodingCase{"EepWidthInTheLowByteOnWriteOnly",
                     [](CVendorRequestV2& v) {
                       // Both calls pass width 2, but only the write sends it, as the low byte of
                       // wValue; the read leaves wValue at zero.
                       return v.I2C_EEP_Write(0x20, 2, g_buf, 2, nullptr, nullptr) |
                              v.I2C_EEP_Read(0x20, 2, g_buf, 2, nullptr, nullptr);
                     },
                     {"403A 0200 2000 0200", "C039 0000 2000 0200"}},
        EncodingCase{"Eep16EraseWritesBlankFromZero", [](CVendorRequestV2& v) { return v.I2C_EEP16_Erase(5000); },
                     {"4038 0000 0000 0010", "4038 0000 0010 8803"}},
        EncodingCase{"Eep8TagIsA5AtOne", [](CVendorRequestV2& v) { return v.I2C_EEP8_WriteTag(); },
                     {"4036 0000 0100 0100"}},
        EncodingCase{"EepEraseWidth3", [](CVendorRequestV2& v) { return v.I2C_EEP_Erase(16); },
                     {"403A 0300 0000 1000"}},
        EncodingCase{"I2CRegister",
                     [](CVendorRequestV2& v) { return v.I2CRead(0, 0x3A, &g_word) | v.I2CWrite(1, 0x3A, 0x1234); },
                     {"C050 0000 3A00 0200", "4051 0000 3A00 0200"}},
        EncodingCase{"I2CGenAndRandomTakeTheSlaveAsAddress",
                     [](CVendorRequestV2& v) {
                       // The slave number fills wIndex, where other operations put a memory
                       // address, so 0x50 appears as "5000".
                       return v.I2CGenRead(0x50, 3, g_buf) | v.I2CGenWrite(0x50, 3, g_buf) |
                              v.I2CRandomRead(0x51, 2, g_buf) | v.I2CRandomWrite(0x51, 2, g_buf);
                     },
                     {"C03D 0000 5000 0300", "403E 0000 5000 0300", "C059 0000 5100 0200", "4058 0000 5100 0200"}},
        EncodingCase{"AsyncStartAlwaysSends5", [](CVendorRequestV2& v) { return v.AsyncCmdStart(0) | v.AsyncCmdStart(1); },
                     {"4070 0500 0000 0000", "4070 0500 0000 0000"}},
        EncodingCase{"NorFlash",
                     [](CVendorRequestV2& v) {
                       // Erase and tag carry no data and have length 0. Write and read split the
                       // address like the SPI rows, so 0x10000 leaves wIndex at zero.
                       return v.NorFlash_Erase() | v.NorFlash_Write(0x10000, 4, g_buf, nullptr, nullptr) |
                              v.NorFlash_Read(0x10000, 4, g_buf, nullptr, nullptr) | v.NorFlash_WriteTag();
                     },
                     {"4029 0000 0000 0000", "402A 0001 0000 0400", "C02B 0001 0000 0400", "402C 0000 0000 0000"}},
        EncodingCase{"ReadIMemAndReadCode",
                     [](CVendorRequestV2& v) {
                       return v.ReadIMem(0x80, 4, g_buf, nullptr, nullptr) | v.ReadCode(0x50000, 4, g_buf, nullptr, nullptr);
                     },
                     {"C023 0000 8000 0400", "C026 0005 0000 0400"}},
        EncodingCase{"StatusPagesOf8", [](CVendorRequestV2& v) { return v.GetDevStatus(0x80, g_buf, 32); },
                     {"C007 8000 0000 0800", "C007 8100 0000 0800", "C007 8200 0000 0800", "C007 8300 0000 0800"}}),
    [](const ::testing::TestParamInfo<EncodingCase>& i) { return std::string(i.param.name); });

TEST_F(VrWire, OutDataGoesAsGiven) {
  const BYTE v = 0;
  ASSERT_EQ(vr_->WriteMem(0xC3BA, 1, &v, nullptr, nullptr), S_OK);
  ASSERT_EQ(vr_->SPI_SF_WriteSr(0x18C), S_OK);
  ASSERT_EQ(vr_->I2CWrite(1, 0x3A, 0x1234), S_OK);
  ASSERT_EQ(vr_->I2CWrite(0, 0x3A, 0x1234), S_OK);
  std::vector<std::vector<std::uint8_t>> data;
  for (const auto& e : ProxyBench::Events()) data.push_back(e.outData);
  // The status value 0x18C is cut to its low byte, 8C. A register write sends two bytes in both
  // modes: mode 1 clears the high byte (34 00), mode 0 sends the full 0x1234 (34 12).
  EXPECT_EQ(data, (std::vector<std::vector<std::uint8_t>>{{0x00}, {0x8C}, {0x34, 0x00}, {0x34, 0x12}}));
}

TEST_F(VrWire, EraseChipCarriesItsTimeOutTheOthers5000) {
  ASSERT_EQ(vr_->SPI_SF_EraseChip(20000), S_OK);
  ASSERT_EQ(vr_->SPI_SF_WriteTag(), S_OK);
  const auto e = ProxyBench::Events();
  ASSERT_EQ(e.size(), 2u);
  // The time-out is not part of the setup packet, so it is read from the event. Only the chip
  // erase takes it from its caller.
  EXPECT_EQ(e[0].timeoutMs, 20000u);
  EXPECT_EQ(e[1].timeoutMs, 5000u);
}

TEST_F(VrWire, StatusPagesWholeAndARemainder) {
  BYTE buf[104] = {};
  ASSERT_EQ(vr_->GetDevStatus(0, buf, 104), S_OK);
  const auto w = Wire();
  ASSERT_EQ(w.size(), 13u);
  // The page number goes into the low byte of wValue, so page 12 reads "0C00". 104 bytes make 13
  // pages of 8.
  for (int i = 0; i < 13; ++i) EXPECT_EQ(w[i], "C007 " + Hex(std::vector<std::uint8_t>{std::uint8_t(i), 0}.data(), 2) + " 0000 0800");
  sim::ProxyDriver::Get().ClearEvents();
  BYTE twelve[16];
  // The marker bytes make an overrun visible: after a 12-byte read the last four must still be EE.
  // The second page starts at 10 because the scripted device answers page * 16 + i.
  std::memset(twelve, 0xEE, sizeof twelve);
  ASSERT_EQ(vr_->GetDevStatus(0, twelve, 12), S_OK);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"C007 0000 0000 0800", "C007 0100 0000 0800"}));
  // The second page is read whole; only its first 4 bytes are copied.
  EXPECT_EQ(Hex(twelve, 16), "0001020304050607" "10111213" "EEEEEEEE");
}

TEST_F(VrWire, MisalignedErasesAreRefusedWithoutTraffic) {
  // 0x1800 is not a multiple of the 0x1000 sector, nor is 0x18000 one of the 0x10000 block.
  EXPECT_EQ(vr_->SPI_SF_EraseSector(0x1800, 0x1000), E_INVALIDARG);
  EXPECT_EQ(vr_->SPI_SF_EraseBlock(0x18000, 0x10000, TRUE), E_INVALIDARG);
  EXPECT_TRUE(Wire().empty());
}

TEST_F(VrWire, AddressesBeyondWhatTheSetupCarriesAreRefusedWithoutTraffic) {
  // The end of the range counts, not just its start: 0xFFFF0 + 0x20 passes the 20-bit limit of
  // 0x100000. SPI reads carry 24 bits, while a block erase is already refused at 0x100000.
  EXPECT_EQ(vr_->ReadMem(0xFFFF0, 0x20, g_buf, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(vr_->SPI_SF_Read(0xFFFFF0, 0x20, g_buf, 0, nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(vr_->SPI_SF_EraseBlock(0x100000, 0x10000, FALSE), E_INVALIDARG);
  EXPECT_TRUE(Wire().empty());
  // This range ends exactly at 0x1000000, the first address that does not fit, and is still
  // accepted.
  EXPECT_EQ(vr_->SPI_SF_Read(0xFFFFE0, 0x20, g_buf, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"C02E 00FF E0FF 2000"}));
}

struct PollCase {
  const char* name;
  int pollsUntilDone;  // 0: never
  int failPoll;        // 1-based poll read that fails with 31; 0: none
  HRESULT result;
  int polls;
  // The wait comes between polls, so n polls mean n - 1 sleeps of 500 ms.
  ULONGLONG sleptMs;
};

class VrErasePoll : public VrWire, public ::testing::WithParamInterface<PollCase> {};

TEST_P(VrErasePoll, BlockErasePollsC036Every500Ms) {
  const PollCase& c = GetParam();
  // 1000 is far beyond the 20 polls after which the carrier gives up, so it stands for never.
  pollsUntilDone_ = c.pollsUntilDone ? c.pollsUntilDone : 1000;
  // The erase itself is request 1, so poll k is request k + 1.
  if (c.failPoll) FailRequest(1 + c.failPoll, ERROR_GEN_FAILURE);
  // Slow enough that the requests themselves cost little platform time.
  platform::ScopedClockScale fast(10);
  const auto t0 = platform::Clock::NowMs();
  win::console::Capture out;
  EXPECT_EQ(vr_->SPI_SF_EraseBlock(0x10000, 0x10000, TRUE), c.result);
  const auto slept = platform::Clock::NowMs() - t0;
  std::vector<std::string> expect{"4035 0001 0000 0000"};
  for (int i = 0; i < c.polls; ++i) expect.push_back("C036 0000 0000 0100");
  EXPECT_EQ(Wire(), expect);
  EXPECT_GE(slept, c.sleptMs);
  // Less than one sleep more, beyond what the requests themselves may cost.
  EXPECT_LT(slept, c.sleptMs + 500 + 20 * expect.size());
}

// The time-out case makes 20 reads with 19 sleeps between them, 9500 ms in all. In the last case
// the second read fails after one sleep, and its own error is returned in place of a time-out.
INSTANTIATE_TEST_SUITE_P(Table, VrErasePoll,
                         ::testing::Values(PollCase{"DoneAtTheThirdRead", 3, 0, S_OK, 3, 1000},
                                           PollCase{"NeverDoneIsATimeOut", 0, 0, HRESULT_FROM_WIN32(ERROR_TIMEOUT), 20,
                                                    19 * 500},
                                           PollCase{"AFailedReadEndsIt", 0, 2, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE), 2,
                                                    500}),
                         [](const ::testing::TestParamInfo<PollCase>& i) { return std::string(i.param.name); });

TEST_F(VrWire, AFailedPieceIsPrintedReturnedAndEndsTheMove) {
  FailRequest(2, ERROR_GEN_FAILURE);
  std::vector<BYTE> buf(10000);
  Progress p;
  win::console::Capture out;
  EXPECT_EQ(vr_->ReadMem(0x14800, 10000, buf.data(), &Progress::Cb, &p), static_cast<HRESULT>(0x8007001F));
  EXPECT_EQ(out.Text(), "CVendorRequestV2 SendRequest failed: 8007001f\n");
  EXPECT_EQ(Wire(), (std::vector<std::string>{"C025 0001 0048 0010", "C025 0001 0058 0010"}));
  // Progress is reported after a piece has succeeded, so the failed second piece adds nothing and
  // the third is not tried.
  EXPECT_EQ(p.pieces, (std::vector<DWORD>{4096}));
}

TEST_F(VrWire, AFailureWithoutALastErrorIsStillAFailure) {
  // A stalled request must never read as done.
  sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest&) {
    sim::FaultAction a;
    a.kind = sim::FaultAction::Kind::kUrbStatus;
    a.urbStatus = sim::usbd::kStallPid;
    return a;
  });
  win::console::Capture out;
  // Only "not S_OK" is asked, which leaves the choice of error code open.
  EXPECT_NE(vr_->ResetToRom(), S_OK);
}

TEST_F(VrWire, AsyncStatusTakesTheLengthAndReportsWhatCame) {
  BYTE buf[4] = {};
  // Goes in as the number of bytes wanted, which becomes wLength ("0100"), and comes out as the
  // number received.
  BYTE len = 1;
  ASSERT_EQ(vr_->AsyncCmdGetStatus(6, buf, &len), S_OK);
  EXPECT_EQ(Wire(), (std::vector<std::string>{"C070 0600 0000 0100"}));
  EXPECT_EQ(len, 1);
}

TEST_F(VrWire, OperationsThisCarrierLacksAnswerNotImplementedWithoutTraffic) {
  BYTE buf[8];
  EXPECT_EQ(vr_->OTP_Read(0, 8, buf, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(vr_->I2CSuperRead(0x50, 8, buf), E_NOTIMPL);
  // The byte buffer picks a different overload from the WORD form of I2CRead, which is supported
  // and goes out as C0 50.
  EXPECT_EQ(vr_->I2CRead(static_cast<BYTE>(0x50), 8, buf), E_NOTIMPL);
  EXPECT_EQ(vr_->OTP_Write(0, 8, 3, buf, nullptr, nullptr), E_NOTIMPL);
  EXPECT_TRUE(Wire().empty());
}

}  // namespace
