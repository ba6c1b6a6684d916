// The extension-unit carrier on the wire: literal command blocks and data
// requests, the splitting of large transfers, failure reports and the
// data-control size, against the chip model.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/sync.h>

#include <future>
#include <thread>

#include "xu_bench.h"

using tvtest::XuBench;
using Strings = std::vector<std::string>;

namespace {

// Each prefix is the eight setup bytes in hex plus the colon that Wire() adds. Two-byte fields are
// low byte first: 2101000a00060800 is type 0x21, request 0x01, wValue 0x0A00, wIndex 0x0600 (unit
// 6 in the high byte) and wLength 8. Commands and status use wValue 0x0A00, data uses 0x0B00; type
// 0xA1 reads, 0x21 writes.
constexpr const char* kCmd = "2101000a00060800:";
constexpr const char* kStatus = "a181000a00060800:";
constexpr const char* kIn8 = "a181000b00060800:";
constexpr const char* kOut8 = "2101000b00060800:";

std::string S(const char* a, const char* b = "") { return std::string(a) + b; }

std::vector<DWORD> g_pieces;
void Record(void*, DWORD bytes) { g_pieces.push_back(bytes); }

// Twenty bytes in blocks of 8 make 8 + 8 + 4. The last request still asks the device for 8 bytes,
// but the callback is told 4, the part that belongs to the caller. The command block holds address
// 0x0100 and length 0x0014, low byte first.
TEST(XuCarrier, ReadMemTailGoesThroughTheStaging) {
  XuBench bench;
  auto chip = bench.Chip();
  for (int i = 0; i < 20; ++i) chip->SetRegister(static_cast<WORD>(0x100 + i), static_cast<BYTE>(0xA0 + i));
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  BYTE buf[20] = {};
  g_pieces.clear();
  ASSERT_EQ(xu.ReadMem(0x100, 20, buf, Record, nullptr), 0);
  EXPECT_EQ(XuBench::Wire(), (Strings{S(kCmd, "00c2000114000000"), S(kIn8), S(kIn8), S(kIn8)}));
  EXPECT_EQ(g_pieces, (std::vector<DWORD>{8, 8, 4}));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buf[i], 0xA0 + i);
}

// The command carries the true length 3, while the data request is filled with zeros up to 8
// bytes. Register 0x2003 lies just behind the data, so its 0x77 would become 0 if the device
// stored the padding.
TEST(XuCarrier, WriteMemPadsTheLastBlockAndTheDeviceTakesOnlyTheData) {
  XuBench bench;
  auto chip = bench.Chip();
  chip->SetRegister(0x2003, 0x77);
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  const BYTE data[3] = {0x11, 0x22, 0x33};
  ASSERT_EQ(xu.WriteMem(0x2000, 3, data, nullptr, nullptr), 0);
  EXPECT_EQ(XuBench::Wire(), (Strings{S(kCmd, "0082002003000000"), S(kOut8, "1122330000000000")}));
  EXPECT_EQ(chip->Register(0x2002), 0x33);
  EXPECT_EQ(chip->Register(0x2003), 0x77);
}

// A flash command has a 16-bit length in bytes 4 and 5, the low address word in bytes 2 and 3 and
// the high word in bytes 6 and 7. So 0x12345 with length 4 gives 4523 0400 0100, and the second
// piece of the read at 0x20000 starts at 0x28000.
TEST(XuCarrier, LargeTransfersGoInPiecesOf0x8000) {
  struct Case {
    DWORD addr, len;
    Strings commands;
  } cases[] = {
      {0x20000, 0x10000, {"02c2000000800200", "02c2008000800200"}},
      {0, 0x18000, {"02c2000000800000", "02c2008000800000", "02c2000000800100"}},
      {0x12345, 4, {"02c2452304000100"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.addr);
    XuBench bench;
    CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
    WORD size = 64;  // fewer requests; the commands are the same
    ASSERT_TRUE(xu.ChangeDataControlSize(&size));
    XuBench::ClearWire();
    std::vector<BYTE> buf(c.len);
    ASSERT_EQ(xu.SPI_SF_Read(c.addr, c.len, buf.data(), 0x5A, nullptr, nullptr), 0);
    EXPECT_EQ(XuBench::Commands(), c.commands);
    // One request per command plus one per started 64-byte block: 0x10000 bytes give 2 + 1024, and
    // 4 bytes give 1 + 1.
    EXPECT_EQ(XuBench::Wire().size(), c.commands.size() + (c.len + 63) / 64);
  }
}

TEST(XuCarrier, MisalignedEraseIsRefusedBeforeTheLock) {
  XuBench bench;
  platform::ScopedClockScale fast(1000);
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  // Another thread holds the lock: a lock taken first would wait 10 s.
  std::promise<void> held, done;
  // The holder has to be a second thread: a Windows mutex belongs to a thread, which can take it
  // again without waiting and which alone may release it.
  std::thread holder([&] {
    HANDLE m = CreateMutexW(nullptr, TRUE, L"ICOperateSync_2014_3_28");
    held.set_value();
    done.get_future().wait();
    ReleaseMutex(m);
    CloseHandle(m);
  });
  held.get_future().wait();
  const auto start = platform::Clock::NowMs();
  // The address is no multiple of 0x1000 while the length is, so the address alone causes the
  // refusal.
  EXPECT_EQ(xu.SPI_SF_EraseSector(0x1001, 0x1000), E_INVALIDARG);
  EXPECT_LT(platform::Clock::NowMs() - start, 1000u);
  EXPECT_TRUE(XuBench::Wire().empty());
  done.set_value();
  holder.join();
}

TEST(XuCarrier, OperationsTheUnitLacksSendNothing) {
  XuBench bench;
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  BYTE buf[8] = {};
  BYTE len = 8;
  EXPECT_EQ(xu.SPI_SF_EraseBlock(0, 0x10000, TRUE), E_NOTIMPL);
  EXPECT_EQ(xu.AsyncCmdStart(5), E_NOTIMPL);
  EXPECT_EQ(xu.AsyncCmdGetStatus(6, buf, &len), E_NOTIMPL);
  EXPECT_EQ(xu.I2C_EEP_Write(0, 1, buf, 3, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(xu.I2C_EEP_WriteTag(), E_NOTIMPL);
  EXPECT_TRUE(XuBench::Wire().empty());
}

// The command means address 1, length 1, and the tag 0xA5 travels in a padded 8-byte block. The
// 0xFF read back at address 0 shows that the write did not touch the byte before it.
TEST(XuCarrier, EepromTagIsOneByteAtAddressOne) {
  XuBench bench;
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  ASSERT_EQ(xu.I2C_EEP8_WriteTag(), 0);
  EXPECT_EQ(XuBench::Wire(), (Strings{S(kCmd, "028b010001000000"), S(kOut8, "a500000000000000")}));
  BYTE back[2] = {};
  ASSERT_EQ(xu.I2C_EEP8_Read(0, 2, back, nullptr, nullptr), 0);
  EXPECT_EQ(back[1], 0xA5);
  EXPECT_EQ(back[0], 0xFF);
}

// The 0x10000 bytes go as two write commands of 0x8000, at 0 and at 0x8000, and the carrier
// supplies the 0xFF bytes itself.
TEST(XuCarrier, EepromEraseWritesErasedBytesInPieces) {
  XuBench bench;
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  WORD size = 64;
  ASSERT_TRUE(xu.ChangeDataControlSize(&size));
  XuBench::ClearWire();
  ASSERT_EQ(xu.I2C_EEP16_Erase(0x10000), 0);
  EXPECT_EQ(XuBench::Commands(), (Strings{"0291000000800000", "0291008000800000"}));
  for (const auto& e : tvtest::ProxyBench::Events())
    if (e.setup.wValue == 0x0B00) {
      for (BYTE b : e.outData) ASSERT_EQ(b, 0xFF);
    }
}

// The start counts pages of 8 bytes, but the length counts bytes. Start 0x80 with 0x20 bytes reads
// pages 0x80 to 0x83, found at byte 0x400 of the status area, and 5 bytes still cost one whole
// page.
TEST(XuCarrier, StatusPagesOnePerEightBytes) {
  struct Case {
    DWORD start, len;
    int first, pages;
  } cases[] = {{0, 104, 0, 13}, {0x80, 0x20, 0x80, 4}, {0, 5, 0, 1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.len);
    XuBench bench;
    auto chip = bench.Chip();
    CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
    // The extra 0xEE byte is a guard: for a length of 5 the device delivers 8 bytes, and the
    // surplus must not spill into the caller's buffer.
    std::vector<BYTE> buf(c.len + 1, 0xEE);
    ASSERT_EQ(xu.GetDevStatus(c.start, buf.data(), c.len), 0);
    Strings expect;
    for (int p = c.first; p < c.first + c.pages; ++p) {
      char block[17];
      std::snprintf(block, sizeof block, "00cd%02x0008000000", p);
      expect.push_back(block);
    }
    EXPECT_EQ(XuBench::Commands(), expect);
    const auto area = chip->StatusArea();
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + c.len, area.begin() + c.start * 8));
    EXPECT_EQ(buf[c.len], 0xEE);
  }
}

// One flipped bit in the last of the eight bytes must be enough to fail, which catches a
// comparison that stops early. A mismatch is not a transfer error, so no status read or clear
// follows it.
TEST(XuCarrier, QualifyComparesTheVendorIdentity) {
  for (bool same : {true, false}) {
    SCOPED_TRACE(same);
    XuBench bench;
    std::array<std::uint8_t, 8> other;
    std::copy(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity), other.begin());
    other[7] ^= 1;
    if (!same) sim::ChipFaults::SetIdentity("a", other);
    CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
    win::console::Capture out;
    EXPECT_EQ(xu.DevQualify(), same ? 1 : 0);
    EXPECT_EQ(out.Text(), same ? "" : "Not vestrin device");
    EXPECT_EQ(XuBench::Wire(), (Strings{S(kCmd, "00d0000008000000"), S(kIn8)}));
  }
}

// The fault sits at 0x110, which is 0x100 + 16, so two blocks arrive and the third data request
// fails. The carrier then reads the status and sends the clear command ff, even if the status read
// fails too. Error 1167, device not connected, skips both. The last status is 255 when none was
// obtained.
TEST(XuCarrier, FailureReportsNameTheDeviceStatusAndClear) {
  using F = sim::ChipFault;
  struct Case {
    const char* what;
    std::vector<F> faults;
    std::string lines;
    Strings tail;  // the requests after the failed data request
    BYTE lastStatus;
  } cases[] = {
      {"status 7",
       {F{F::Request::kDataIn, {}, 0x110, 0, 1, F::Effect::kWindowsError, 31, 7}},
       "GetData failed 31\nReadMem GetData 0x110 error 8007001f, VCMD_STS_ERR_OUTRANGE\n",
       {S(kStatus), S(kCmd, "ff00000000000000")},
       7},
      {"not connected",
       {F{F::Request::kDataIn, {}, 0x110, 0, 1, F::Effect::kWindowsError, 1167, {}}},
       "GetData failed 1167\nReadMem GetData 0x110Device not connected\n",
       {},
       255},
      {"status read fails too",
       {F{F::Request::kDataIn, {}, 0x110, 0, 1, F::Effect::kWindowsError, 31, {}},
        F{F::Request::kStatus, {}, {}, 0, 1, F::Effect::kWindowsError, 31, {}}},
       "GetData failed 31\nGetCmdStatus failed 31\nReadMem GetData 0x110 error 8007001f, and fail to get err_code "
       "8007001f\n",
       {S(kStatus), S(kCmd, "ff00000000000000")},
       255},
      {"undefined status",
       {F{F::Request::kDataIn, {}, 0x110, 0, 1, F::Effect::kWindowsError, 31, 0x0A}},
       "GetData failed 31\nReadMem GetData 0x110 error 8007001f, Undefined ExtUnit error code\n\n",
       {S(kStatus), S(kCmd, "ff00000000000000")},
       0x0A},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    XuBench bench;
    for (const auto& f : c.faults) sim::ChipFaults::Add("a", f);
    CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
    BYTE buf[20] = {};
    win::console::Capture out;
    const HRESULT st = xu.ReadMem(0x100, 20, buf, nullptr, nullptr);
    EXPECT_EQ(st, HRESULT_FROM_WIN32(c.faults[0].error));
    EXPECT_EQ(out.Text(), c.lines);
    Strings expect = {S(kCmd, "00c2000114000000"), S(kIn8), S(kIn8), S(kIn8)};
    expect.insert(expect.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(XuBench::Wire(), expect);
    EXPECT_EQ(xu.GetLastStatus(), c.lastStatus);
    // The clear left the unit ready for the next command.
    if (!c.tail.empty()) {
      EXPECT_EQ(xu.ReadMem(0x100, 4, buf, nullptr, nullptr), 0);
    }
  }
}

// If the command itself fails, no data request is sent; the status read and the clear follow
// directly. Error 121 is 0x79, so the first line prints 121 and the second 80070079.
TEST(XuCarrier, CommandFailureReportsTheStatusInHex) {
  XuBench bench;
  using F = sim::ChipFault;
  sim::ChipFaults::Add("a", F{F::Request::kCommand, {}, {}, 0, 1, F::Effect::kWindowsError, 121, 7});
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  win::console::Capture out;
  EXPECT_EQ(xu.ResetToRom(), HRESULT_FROM_WIN32(121));
  EXPECT_EQ(out.Text(), "SetCmd failed 121\nResetToRom SetCmd error 80070079, VCMD_STS_ERR_OUTRANGE\n");
  EXPECT_EQ(XuBench::Wire(), (Strings{S(kCmd, "0009000000000000"), S(kStatus), S(kCmd, "ff00000000000000")}));
}

// The caller's WORD is input and output: it comes back with the size now in force, on failure as
// well. If the device answers 32 to a request for 64, the call returns 0, yet 32 is adopted. After
// a failed GET_LEN the old 8 stays. An unchanged size and 2048 are settled without a request.
TEST(XuCarrier, DataControlSizeNegotiation) {
  using F = sim::ChipFault;
  struct Case {
    const char* what;
    WORD ask;
    std::optional<std::uint16_t> limit;
    bool failLen;
    BOOL result;
    WORD caller;
    DWORD dcs;
    size_t requests;
  } cases[] = {
      {"same size", 8, {}, false, 1, 8, 8, 0},
      {"device takes 64", 64, {}, false, 1, 64, 64, 2},
      {"device answers 32", 64, 32, false, 0, 32, 32, 2},
      {"GET_LEN fails", 64, {}, true, 0, 8, 8, 4},
      {"outside the staging", 2048, {}, false, 0, 8, 8, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    XuBench bench;
    if (c.limit) sim::ChipFaults::SetDataControlLimit("a", *c.limit);
    if (c.failLen) sim::ChipFaults::Add("a", F{F::Request::kGetLen, {}, {}, 0, 1, F::Effect::kWindowsError, 31, {}});
    CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
    WORD size = c.ask;
    win::console::Capture out;
    EXPECT_EQ(xu.ChangeDataControlSize(&size), c.result);
    EXPECT_EQ(size, c.caller);
    EXPECT_EQ(xu.GetDataControlSize(), c.dcs);
    EXPECT_EQ(XuBench::Wire().size(), c.requests);
    if (c.requests >= 2) {
      EXPECT_EQ(XuBench::Wire()[0], S(kCmd, "0016000040000000"));
      EXPECT_EQ(XuBench::Wire()[1], "a185000b00060200:");
    }
    if (c.failLen) {
      EXPECT_EQ(out.Text(), "ChangeDataControlSize SetCmd error 1f, VCMD_STS_RET_NO_ERR\n");
    }
    // The next block has the negotiated size.
    XuBench::ClearWire();
    BYTE buf[64];
    ASSERT_EQ(xu.ReadMem(0, c.dcs, buf, nullptr, nullptr), 0);
    // One command and one data request: with 64 in force, a unit still using blocks of 8 would
    // need 1 + 8.
    EXPECT_EQ(XuBench::Wire().size(), 2u);
  }
}

}  // namespace

namespace {

// A register command has 16 bits each for address and length. 0xFFF0 + 0x20 is 0x10010 and 0xFFFF
// + 2 is 0x10001, both past 0x10000, and a length of 0x10000 would be cut to 0. The last two calls
// must fit one data block, 8 bytes here, so 9 is the smallest length refused.
TEST(XuCarrier, LengthsTheCommandCannotCarryAreRefused) {
  XuBench bench;
  CExtUnit xu(bench.Context(), sim::kAudioExtensionUnitId);
  std::vector<BYTE> buf(0x10001);
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
  } cases[] = {
      {"register read past 64 KB", [&] { return xu.ReadMem(0xFFF0, 0x20, buf.data(), nullptr, nullptr); }},
      {"register write past 64 KB", [&] { return xu.WriteMem(0xFFFF, 2, buf.data(), nullptr, nullptr); }},
      {"OTP read of more than 0xFFFF", [&] { return xu.OTP_Read(0, 0x10000, buf.data(), nullptr, nullptr); }},
      {"general I2C read of more than 0xFFFF", [&] { return xu.I2CGenRead(0x50, 0x10000, buf.data()); }},
      {"random read beyond one block", [&] { return xu.I2CRandomRead(0x50, 9, buf.data()); }},
      {"slave write beyond one block", [&] { return xu.I2CWrite(BYTE{0x50}, DWORD{9}, buf.data()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), E_INVALIDARG);
    EXPECT_TRUE(XuBench::Wire().empty());
  }
}

// The unit number given to the constructor ends up in the high byte of wIndex, here 05. The
// stalled request is reported as ERROR_GEN_FAILURE.
TEST(XuCarrier, ACarrierFollowsItsContextAndReadsItsOwnUnit) {
  XuBench bench;
  CExtUnit other(bench.Context(), 5);  // no such unit on this device: the request stalls
  BYTE b[2];
  win::console::Capture out;
  EXPECT_EQ(other.ReadMem(0xFE21, 2, b, nullptr, nullptr), HRESULT_FROM_WIN32(ERROR_GEN_FAILURE));
  EXPECT_EQ(XuBench::Wire().front(), S("2101000a00050800:", "00c221fe02000000"));
}

}  // namespace
