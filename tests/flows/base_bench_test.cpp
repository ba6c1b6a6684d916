// The base layer on the default bench: open the device, read its identity,
// reset it into ROM and take over the reopened device.
#include <gtest/gtest.h>
#include <win/console.h>
#include <win/sync.h>

#include "base_bench.h"
#include "fake_main_dlg.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"

namespace {

using flowtest::FlowBench;

// The tests call the flow object's MP_ methods, which answer 1 or 0, and then read the results
// from its public fields, the proxy driver's event list and the captured console text.
// MP_OpenDevice has to come first where a real identity is wanted, because the later calls work on
// the handle it stores, and a reset replaces that handle. Fault hooks and a fake main dialog bring
// in failing requests and operator stops. Waits are measured on the scaled clock, so long timeouts
// cost little real time.
TEST_F(FlowBench, OpenReadsTheIdentityOfTheDefaultDevice) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  EXPECT_NE(0u, flow_.m_dwDevHandle);
  EXPECT_EQ(1, flow_.MP_GetDeviceIdentity());
  EXPECT_EQ(L"USB Audio Connected", flow_.m_strDevInfo);
  EXPECT_EQ(tv::kMakerVendorId, flow_.m_wDevVid);
  EXPECT_EQ(tv::kDefaultProductId, flow_.m_wDevPid);
  CString want;
  want.Format(L"VID_%04X&PID_%04X&REV_%04X", tv::kMakerVendorId, tv::kDefaultProductId, flow_.m_wDevRev);
  EXPECT_EQ(want, flow_.m_strDevText[kDevTextVidPidRev]);
  EXPECT_NE(-1, flow_.m_strDevText[kDevTextPath].Find(L"&" + want));
  EXPECT_FALSE(flow_.m_strDevDescription.IsEmpty());
  EXPECT_NE(0xFFu, flow_.m_dwHubPort);
  EXPECT_EQ(1, flow_.MP_ReadChipId());
  EXPECT_EQ(tv::kDefaultChipId.reg1 & 0xF0, flow_.m_byChipNibble[0]);
  EXPECT_EQ(tv::kDefaultChipId.reg2 & 0xF0, flow_.m_byChipNibble[1]);
}

TEST_F(FlowBench, TheOlderIdentityAndTheVersionRefreshPrintTheBootMode) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  // The identity call leaves the bare version text here; the refresh below replaces it with the
  // same text extended by VID and PID.
  const CString version = flow_.m_strDevDescription;
  const CString manufacturer = flow_.m_strSN;
  EXPECT_FALSE(manufacturer.IsEmpty());
  win::console::Capture out;
  EXPECT_EQ(1, flow_.MP_RefreshVersionText());
  EXPECT_EQ(WithVidPid(version, flow_.m_wDevVid, flow_.m_wDevPid), flow_.m_strDevDescription);
  EXPECT_NE(std::string::npos, out.Text().find("modeEx is 8\n")) << "an older chip running its flash code";

  // Both fields are emptied so that the older call has to fill them itself.
  flow_.m_strDevDescription.Empty();
  flow_.m_strSN.Empty();
  // Without this the boot mode line of the refresh would satisfy the last check.
  out.Clear();
  EXPECT_EQ(1, flow_.MP_GetDeviceInfo());
  EXPECT_EQ(L"USB Audio Connected", flow_.m_strDevInfo);
  EXPECT_EQ(WithVidPid(version, flow_.m_wDevVid, flow_.m_wDevPid), flow_.m_strDevDescription);
  EXPECT_EQ(manufacturer, flow_.m_strSN) << "the manufacturer string, again";
  EXPECT_EQ(0, flow_.m_byBootMode);
  EXPECT_EQ(0u, flow_.m_dwDevFlag2);
  EXPECT_NE(std::string::npos, out.Text().find("modeEx is 8\n"));
}

TEST_F(FlowBench, WithoutADeviceTheIdentityShowsNone) {
  // With no open device the call still answers 1; the missing device shows only in the texts.
  EXPECT_EQ(1, flow_.MP_GetDeviceIdentity());
  EXPECT_EQ(L"No USB Audio", flow_.m_strDevInfo);
  EXPECT_EQ(L"N/A", flow_.m_strDevDescription);
  EXPECT_EQ(L"N/A", flow_.m_strSN);
  EXPECT_EQ(1, flow_.MP_RefreshVersionText());
  EXPECT_EQ(1, flow_.MP_ReadChipId());
  EXPECT_EQ(0, flow_.m_byChipNibble[0]);
}

TEST_F(FlowBench, AFailedOpenIsTracedAndPausesOnTheClock) {
  InitTraceLog();
  win::console::Capture out;
  const DWORD t0 = GetTickCount();
  // The bench has a single device, so index 5 does not exist.
  EXPECT_EQ(0, flow_.MP_OpenDevice(5));
  // Ticks run on the scaled clock, and the unsigned difference stays right even if the counter
  // wraps.
  EXPECT_GE(GetTickCount() - t0, 128u);
  EXPECT_EQ(0u, flow_.m_dwDevHandle);
  EXPECT_NE(std::string::npos, out.Text().find("----------------: MP_OpenDevice Fail 5\r\n"));
}

TEST_F(FlowBench, AStopRequestKeepsTheOpenFromTheDevice) {
  flowtest::FakeMainDlg dlg;
  flowtest::ScopedMainDlg scope(&dlg);
  dlg.SetStopFlag(1);
  // Starting the library may already have produced events; only those of the stopped open may
  // count.
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(0, flow_.MP_OpenDevice(0));
  EXPECT_TRUE(sim::ProxyDriver::Get().Events().empty());
  dlg.SetStopFlag(2);  // only 1 means stop
  EXPECT_EQ(1, flow_.MP_OpenDevice(0));
}

TEST_F(FlowBench, AResetIntoRomTakesOverTheReopenedDevice) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  ASSERT_EQ(1, flow_.MP_GetDeviceIdentity());
  const DWORD before = flow_.m_dwDevHandle;
  EXPECT_EQ(1, flow_.MP_ResetAndReopen(7, 0));
  // The old handle is replaced during the reset, so a copy taken earlier must not be used
  // afterwards.
  EXPECT_NE(before, flow_.m_dwDevHandle);
  EXPECT_EQ(ZvCam_GetDevInst(), flow_.m_dwDevHandle);
  EXPECT_EQ(sim::ChipMode::kRom, sim::ChipResets::Mode(DeviceName()));
  EXPECT_EQ(1, flow_.MP_GetDeviceIdentity());
  EXPECT_EQ(L"USB Audio Connected", flow_.m_strDevInfo);
}

TEST_F(FlowBench, ADeviceThatNeverComesBackFailsTheResetInClockTime) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  sim::ResetKnobs knobs;
  knobs.neverBack = true;
  sim::ChipResets::Set(DeviceName(), knobs);
  // Two clocks run side by side: at a scale of 100 the 15000 ms budget passes in about 150 ms of
  // real time, well below the 900 ms limit.
  const auto real0 = std::chrono::steady_clock::now();
  const DWORD t0 = GetTickCount();
  EXPECT_EQ(0, flow_.MP_ResetAndReopen(7, 0));
  EXPECT_GE(GetTickCount() - t0, 15000u) << "the reopen budget";
  EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::milliseconds(900));
}

TEST_F(FlowBench, AnUnreadableBootModeShowsUnknownOnANewerChip) {
  // The chip has to be chosen before the open sends the device its first request.
  UseChip("VQ4");
  // The hook fails only the reads of one register and returns a default action for the rest, which
  // lets those requests through. The address is looked for in both wValue and wIndex.
  sim::UsbBus::Get().SetFaultHook(DeviceName(), [](const sim::ControlRequest& rq) {
    sim::FaultAction a;
    const bool bootMode = rq.setup.wValue == 0xC2A8 || rq.setup.wIndex == 0xC2A8;
    if (rq.setup.bmRequestType == 0xC0 && rq.setup.bRequest == 0x25 && bootMode) {
      a.kind = sim::FaultAction::Kind::kFailIoctl;
      a.error = 31;
    }
    return a;
  });
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  EXPECT_EQ(1, flow_.MP_GetDeviceIdentity());
  sim::UsbBus::Get().SetFaultHook(DeviceName(), nullptr);
  EXPECT_EQ(1u, flow_.m_dwDevFlag2);
  EXPECT_EQ(L"Unknown", flow_.m_strBootModeText);
  EXPECT_EQ(0, flow_.m_byBootMode) << "an unreadable boot mode counts as not ROM";
  EXPECT_EQ(L"USB Audio Connected", flow_.m_strDevInfo);
}

TEST_F(FlowBench, OtherBootCommandsSendNothing) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  // Opening the device makes traffic of its own, which is cleared so that the list shows only the
  // boot commands.
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(0, flow_.MP_SendBootCommand(8, 0));
  EXPECT_EQ(0, flow_.MP_SendBootCommand(0, 0));
  EXPECT_TRUE(sim::ProxyDriver::Get().Events().empty());
}

}  // namespace

namespace {

using flowtest::FlowBench;

// At most eight tries are made. With 7 failures the eighth request succeeds and the result is 1;
// with 8 failures the eighth is the last. In the third case the flag is set while the second
// request is failing, so no third one follows.
TEST_F(FlowBench, RetriedFlashWritesOnTheWire) {
  const struct {
    const char* name;
    int failures;
    int stopAt;  // failing request that sets the stop flag (0: none)
    int result;
    int requests;
  } cases[] = {{"7 failures, then success", 7, 0, 1, 8}, {"8 failures", 8, 0, 0, 8}, {"stop after 2", 8, 2, 0, 2}};
  flowtest::FakeMainDlg dlg;
  flowtest::ScopedMainDlg scope(&dlg);
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  for (const auto& c : cases) {
    // The stop case leaves the flag at 1, and a set flag would end a following case early.
    dlg.SetStopFlag(0);
    int seen = 0;
    // A 3-byte write is one vendor request per try.
    sim::UsbBus::Get().SetFaultHook(DeviceName(), [&](const sim::ControlRequest& rq) {
      sim::FaultAction a;
      // Other requests pass uncounted, so seen holds just the tries of the 3-byte write.
      if (rq.setup.bmRequestType != 0x40 || rq.setup.wLength != 3) return a;
      if (++seen > c.failures) return a;
      if (seen == c.stopAt) dlg.SetStopFlag(1);
      a.kind = sim::FaultAction::Kind::kFailIoctl;
      a.error = 31;
      return a;
    });
    const BYTE data[3] = {0x12, 0x34, 0x56};
    EXPECT_EQ(c.result, flow_.MP_SPIWrite(0x20000, 3, data)) << c.name;
    EXPECT_EQ(c.requests, seen) << c.name;
    // The hook refers to seen and c, which end with this round, so it must be gone before they
    // are.
    sim::UsbBus::Get().SetFaultHook(DeviceName(), nullptr);
  }
}

}  // namespace

namespace {

using flowtest::FlowBench;

TEST_F(FlowBench, TheEeprom16EraseStartsAtZeroWhateverAddressItIsGiven) {
  ASSERT_EQ(1, flow_.MP_OpenDevice(0));
  BYTE id[2] = {};
  ASSERT_EQ(1, flow_.ReadMem(kRegChipId, 2, id));  // the chip model exists from here on
  ASSERT_NE(nullptr, Chip());
  // Zeros make the erase visible, since erased bytes read 0xFF.
  Chip()->Memory(sim::MemoryKind::kEeprom16).Write(0, std::vector<std::uint8_t>(0x200, 0x00),
                                                   sim::ChipMemory::Program::kOverwrite);
  g_nLastStatus = 0;
  EXPECT_EQ(1, flow_.MP_EEP16Erase(0x100, 64));
  EXPECT_EQ(30, g_nLastStatus.load());
  const auto bytes = Chip()->Memory(sim::MemoryKind::kEeprom16).Read(0, 0x200);
  // Given address 0x100 and length 64, the call blanks bytes 0 to 63. Byte 64 and byte 0x100 keep
  // their zeros, so the length is honoured and the address is not.
  EXPECT_EQ(std::vector<std::uint8_t>(64, 0xFF), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 64));
  EXPECT_EQ(0x00, bytes[64]);
  EXPECT_EQ(0x00, bytes[0x100]);
}

}  // namespace
