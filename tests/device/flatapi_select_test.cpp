// The flat API over the bench: selection, carrier choice, forwarding and
// failure results, resets with reopen, library start and stop.
#include <gtest/gtest.h>
#include <win/com.h>

#include <win/console.h>
#include <win/sync.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "device/ZvCamApi.h"
#include "discovery_bench.h"
#include "installer_support.h"

#include <sim/chip_reset.h>
#include <sim/kernel_services.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// Index 0 is "a" on port 1 and index 1 is "b" on port 2. Tests rely on this order: faults and
// reset knobs are set on "a", the device Select opens, and "b" is what remains when it is gone.
void TwoDevices(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  t.AddDevice(MakerDevice("a", "hub1", 1));
  t.AddDevice(MakerDevice("b", "hub1", 2));
}

// Counts the requests of one kind in the event log since it was last cleared, so the result
// depends on where the test calls Select or ClearEvents.
size_t Submits(std::uint16_t urbFunction) {
  size_t n = 0;
  for (const auto& e : tvtest::ProxyBench::Events()) n += e.ioctl == IOCTL_ZELUPX_SUBMIT_URB && e.urbFunction == urbFunction;
  return n;
}
// Takes in requests of either carrier, so 0 proves a call was refused before a request went out.
size_t AllSubmits() {
  size_t n = 0;
  for (const auto& e : tvtest::ProxyBench::Events()) n += e.ioctl == IOCTL_ZELUPX_SUBMIT_URB;
  return n;
}

// Puts two devices on the bench for each test and leaves nothing current at its end. The selection
// and the mode live in globals, which outlast the fixture and would otherwise reach the next test.
class FlatApi : public ::testing::Test {
 protected:
  FlatApi() : bench_(TwoDevices) {}
  // The close comes first because the attachment check at the end counts what is still held. The
  // body runs before the members are destroyed, so the bench is still up for both.
  ~FlatApi() override {
    ZvCam_CloseDevice(0);
    g_nLibMode = 0;
    g_dwSelectedDevInst = 0;
    sim::ChipResets::Clear();
    EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
  }
  // Opening sends requests of its own, so the log is cleared afterwards and the counts cover just
  // the calls under test. A return of 0 means nothing was selected.
  DWORD Select() {
    const DWORD h = ZvCam_SelectDevice(0);
    sim::ProxyDriver::Get().ClearEvents();
    return h;
  }
  DiscoveryBench bench_;
  // The reopen's budget runs on the platform clock: a slower clock keeps the
  // requests' own cost in sanitizer builds from eating it.
  platform::ScopedClockScale clock_{25};
  win::console::Capture out_;
};

TEST_F(FlatApi, SelectBeyondTheListGivesNothingCurrent) {
  EXPECT_EQ(ZvCam_SelectDevice(5), 0u);
  EXPECT_EQ(ZvCam_GetDevInst(), 0u);
  EXPECT_EQ(ZvCam_GetDeviceCount(), 2u);
}

TEST_F(FlatApi, ASelectedDeviceStaysSelectedWhateverTheIndex) {
  const DWORD h = Select();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(h, DiscoveryBench::Node("a", false));
  EXPECT_EQ(ZvCam_GetDevInst(), h);
  // The index has no effect while a device is current: asking for 1 gives "a" again, without a
  // single request.
  EXPECT_EQ(ZvCam_SelectDevice(1), h);
  EXPECT_EQ(AllSubmits(), 0u);
}

TEST_F(FlatApi, ADeviceAnsweringAnotherIdentityIsNotSelected) {
  sim::ChipFaults::SetIdentity("a", {'O', 'T', 'H', 'E', 'R', 'V', 'E', 'N'});
  // The device answers, but with the wrong identity, so whatever was opened to ask it has to be
  // closed again; the handle count shows that.
  EXPECT_EQ(ZvCam_SelectDevice(0), 0u);
  EXPECT_EQ(ZvCam_GetDevInst(), 0u);
  EXPECT_EQ(bench_.NewHandles(), 0);
}

TEST_F(FlatApi, HubInventoryModeSelectsNothingAndQualifiesWithoutTraffic) {
  g_nLibMode = 1;
  EXPECT_EQ(ZvCam_SelectDevice(0), 0u);
  g_nLibMode = 0;
  ASSERT_NE(Select(), 0u);
  g_nLibMode = 1;
  EXPECT_FALSE(ZvCam_DevQualify(1));
  EXPECT_EQ(AllSubmits(), 0u);
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits or underscores.
struct Choice {
  const char* name;
  std::function<BOOL(DWORD h)> call;
  std::uint16_t urb;  // the kind of request that carries it
};

class FlatChoice : public FlatApi, public ::testing::WithParamInterface<Choice> {};

BYTE g_buf[0x200];

TEST_P(FlatChoice, TheCallTravelsByItsCarrier) {
  const DWORD h = Select();
  ASSERT_NE(h, 0u);
  EXPECT_TRUE(GetParam().call(h));
  EXPECT_GT(Submits(GetParam().urb), 0u);
  // The expected carrier must be the sole one, so the test also looks for the opposite kind: a
  // call that tried one and fell back to the other would fail here.
  const std::uint16_t other =
      GetParam().urb == URB_FUNCTION_VENDOR_DEVICE ? URB_FUNCTION_CLASS_INTERFACE : URB_FUNCTION_VENDOR_DEVICE;
  EXPECT_EQ(Submits(other), 0u);
}

// The flag argument steers the memory and status page reads: 0x20 forces the extension unit, 0
// prefers vendor requests and 0x40 changes nothing. The other rows have a fixed carrier or are
// shown with one setting.
INSTANTIATE_TEST_SUITE_P(
    Table, FlatChoice,
    ::testing::Values(
        Choice{"ReadMemForcedToTheExtensionUnit", [](DWORD h) { return ZvCam_ReadMem(h, 0xFE21, 2, g_buf, 0x20); },
               URB_FUNCTION_CLASS_INTERFACE},
        Choice{"ReadMemPrefersVendorRequests", [](DWORD h) { return ZvCam_ReadMem(h, 0xFE21, 2, g_buf, 0); },
               URB_FUNCTION_VENDOR_DEVICE},
        Choice{"OtherFlagBitsAreIgnored", [](DWORD h) { return ZvCam_ReadMem(h, 0xFE21, 2, g_buf, 0x40); },
               URB_FUNCTION_VENDOR_DEVICE},
        Choice{"BlockEraseIsAlwaysAVendorRequest", [](DWORD h) { return ZvCam_SPI_SF_EraseBlock(h, 0x10000, TRUE); },
               URB_FUNCTION_VENDOR_DEVICE},
        Choice{"OtpReadIsTheExtensionUnits", [](DWORD h) { return ZvCam_OTP_Read(h, 0, 16, g_buf, nullptr, nullptr); },
               URB_FUNCTION_CLASS_INTERFACE},
        Choice{"Eep16ReadIsTheExtensionUnits",
               [](DWORD h) { return ZvCam_I2C_EEP16_Read(h, 0, 16, g_buf, 0, nullptr, nullptr); },
               URB_FUNCTION_CLASS_INTERFACE},
        Choice{"StatusPageByVendorRequest", [](DWORD h) { return ZvCam_GetDevStatusPage(h, 0x80, 0x20, g_buf, 0); },
               URB_FUNCTION_VENDOR_DEVICE},
        Choice{"StatusPageForced", [](DWORD h) { return ZvCam_GetDevStatusPage(h, 0x80, 0x20, g_buf, 0x20); },
               URB_FUNCTION_CLASS_INTERFACE},
        Choice{"SpiReadGeneral",
               [](DWORD h) { return ZvCam_SPI_SF_Read(h, 0, 0x100, g_buf, 0, nullptr, nullptr); },
               URB_FUNCTION_VENDOR_DEVICE},
        Choice{"AsyncIsAVendorRequest",
               [](DWORD) {
                 BYTE st[1] = {};
                 BYTE len = 1;
                 return ZvCam_AsyncCmdStart(1) && ZvCam_AsyncCmdGetStatus(6, st, &len) && st[0] == 2;
               },
               URB_FUNCTION_VENDOR_DEVICE}),
    [](const ::testing::TestParamInfo<Choice>& i) { return std::string(i.param.name); });

TEST_F(FlatApi, WithoutACurrentDeviceEveryCallFailsSilently) {
  // A marker for the three reopen calls: without a device they must return before they store
  // anything.
  DWORD out = 0xABCD;
  BYTE b[8];
  WORD w = 8;
  BYTE len = 1;
  // The handle 1 is not zero but belongs to no selected device. The calls run while the array is
  // filled, so a failed check does not stop the later ones.
  const BOOL results[] = {
      ZvCam_ReadMem(1, 0, 8, b, 0),           ZvCam_WriteMem(1, 0, 8, b, 0),
      ZvCam_GetDevStatus(1, g_buf, 0),         ZvCam_GetDevStatusPage(1, 0, 8, b, 0),
      ZvCam_ResetToRom(1, 0),                  ZvCam_SPI_SF_Read(1, 0, 8, b, 0, nullptr, nullptr),
      ZvCam_SPI_SF_EraseBlock(1, 0, 0),        ZvCam_OTP_Read(1, 0, 8, b, nullptr, nullptr),
      ZvCam_I2C_EEP16_Erase(1, 0, 8, 0),       ZvCam_ChangeDataControlSize(1, &w),
      ZvCam_AsyncCmdGetStatus(6, b, &len),     ZvCam_DevQualify(1),
      ZvCam_ResetToRomAndReopen(&out, 0, 100), ZvCam_ResetToUpdateFWAndReopen(&out, 0, 0, 100),
      ZvCam_ResetToRomV2AndReopen(&out, 0, 100)};
  for (BOOL r : results) EXPECT_FALSE(r);
  EXPECT_EQ(out, 0xABCDu);
  ZvCam_SignalReconnect();
  EXPECT_TRUE(ZvCam_CloseDevice(1));
  EXPECT_EQ(AllSubmits(), 0u);
}

TEST_F(FlatApi, ACarrierFailureIsZero) {
  const DWORD h = Select();
  BYTE b[16];
  EXPECT_FALSE(ZvCam_ReadMem(h, 0xFFFF0, 0x20, b, 0));  // beyond what the request can address
  EXPECT_FALSE(ZvCam_SPI_SF_EraseBlock(h, 0x8000, TRUE));  // not on a block
}

TEST_F(FlatApi, Eep16EraseWritesBlankBytesThroughTheExtensionUnit) {
  const DWORD h = Select();
  ASSERT_TRUE(ZvCam_I2C_EEP16_Erase(h, 0, 0x100, 0));
  std::string command;
  size_t blank = 0;
  for (const auto& e : tvtest::ProxyBench::Events()) {
    // The first 8-byte payload starting with 02 is taken as the command. Once it is stored this
    // branch is closed, and later payloads count towards the blank bytes, which must add up to the
    // 0x100 asked for.
    if (e.outData.size() == 8 && e.outData[0] == 0x02 && command.empty()) {
      char b[24];
      std::snprintf(b, sizeof b, "%02X %02X %02X %02X %02X %02X %02X %02X", e.outData[0], e.outData[1], e.outData[2],
                    e.outData[3], e.outData[4], e.outData[5], e.outData[6], e.outData[7]);
      command = b;
    } else if (!command.empty()) {
      for (auto v : e.outData) blank += v == 0xFF;
    }
  }
  EXPECT_EQ(command, "02 91 00 00 00 01 00 00");
  EXPECT_EQ(blank, 0x100u);
}

TEST_F(FlatApi, IdentityOfTheCurrentDevice) {
  CString text = L"unchanged";
  WORD vid = 0, pid = 0, rev = 0;
  EXPECT_FALSE(ZvCam_GetVidPid(1, &vid, &pid, &rev));  // nothing current
  EXPECT_FALSE(ZvCam_GetSerialNumber(1, &text));
  const DWORD h = Select();
  ASSERT_TRUE(ZvCam_GetVidPid(h, &vid, &pid, &rev));
  EXPECT_EQ(vid, tv::kMakerVendorId);
  EXPECT_EQ(pid, tv::kDefaultProductId);
  EXPECT_EQ(rev, tv::kDefaultRevision);
  EXPECT_FALSE(ZvCam_GetVidPid(0, &vid, &pid, &rev));
  ASSERT_TRUE(ZvCam_GetVidPidManufacturer(h, &vid, &pid, &rev, &text));
  EXPECT_EQ(text, CString(L"Zelvaq"));
  // A failing string request leaves the text as it was.
  sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest& rq) {
    sim::FaultAction a;
    // Request 6 is the standard descriptor request and type 3 a string, so just the string reads
    // fail. The ids still arrive, which is why the call below returns TRUE.
    if (rq.setup.bRequest == 6 && (rq.setup.wValue >> 8) == 3) {
      a.kind = sim::FaultAction::Kind::kFailIoctl;
      a.error = ERROR_GEN_FAILURE;
    }
    return a;
  });
  text = L"kept";
  EXPECT_TRUE(ZvCam_GetVidPidManufacturer(h, &vid, &pid, &rev, &text));
  EXPECT_EQ(text, CString(L"kept"));
  sim::UsbBus::Get().SetFaultHook("a", nullptr);
  CString name;
  EXPECT_TRUE(ZvCam_GetDeviceName(h, &name));
  EXPECT_FALSE(name.IsEmpty());
}

TEST_F(FlatApi, ManufacturerOfDevice0WhenNothingIsCurrent) {
  CString text;
  EXPECT_TRUE(ZvCam_GetManufacturer(&text));
  EXPECT_EQ(text, CString(L"Zelvaq"));
  EXPECT_EQ(ZvCam_GetDevInst(), 0u);  // closed again
}

TEST_F(FlatApi, HubPortOfTheSelectedDevice) {
  const DWORD h = Select();
  DWORD port = 0, hub = 0;
  ZvCam_GetHubPort(h, &port, &hub);
  EXPECT_EQ(port, 1u);
  DEVINST parent = 0;
  ASSERT_EQ(CM_Get_Parent(&parent, h, 0), CR_SUCCESS);
  EXPECT_EQ(hub, parent);
}

TEST_F(FlatApi, ResetToRomAndReopenFollowsTheDevice) {
  const DWORD h = Select();
  DWORD out = 0;
  ASSERT_TRUE(ZvCam_ResetToRomAndReopen(&out, 0, 5000));
  // The device comes back as a new node, so the caller must go on with the handle returned here
  // and drop the one from before the reset.
  EXPECT_NE(out, h);
  EXPECT_EQ(out, ZvCam_GetDevInst());
  EXPECT_EQ(out, DiscoveryBench::Node("a", false));
  EXPECT_EQ(ZvCam_SelectDevice(0), out);  // the device as it is now
  BYTE b[2];
  EXPECT_TRUE(ZvCam_ReadMem(out, 0xFE21, 2, b, 0x20));  // a rebuilt extension unit
}

TEST_F(FlatApi, KnownCapabilitiesSendTheResetWithoutAProbe) {
  const DWORD h = Select();
  ASSERT_NE(h, 0u);
  DWORD out = 0;
  ASSERT_TRUE(ZvCam_ResetToRomAndReopen(&out, ZV_FLAG_CAPS_KNOWN, 0));
  std::vector<std::string> first;
  char b[16];
  for (const auto& e : tvtest::ProxyBench::Events()) {
    if (e.ioctl != IOCTL_ZELUPX_SUBMIT_URB) continue;
    // Each request is noted as type, request and index. C0 marks a vendor read and 40 a vendor
    // write, so the expected start is one read followed by two writes, with no probe between them.
    std::snprintf(b, sizeof b, "%02X%02X %04X", e.setup.bmRequestType, e.setup.bRequest, e.setup.wIndex);
    first.push_back(b);
    if (first.size() == 3) break;
  }
  EXPECT_EQ(first, (std::vector<std::string>{"C025 FE21", "4024 FF92", "4022 0000"}));
}

TEST_F(FlatApi, AFailedResetClosesTheDeviceAndSelectsDevice0Again) {
  const DWORD h = Select();
  sim::ResetKnobs k;
  k.neverBack = true;
  sim::ChipResets::Set("a", k);
  DWORD out = 0;
  // The call returns FALSE and still stores a handle. A caller has to test the result, since the
  // handle now belongs to a different device.
  EXPECT_FALSE(ZvCam_ResetToUpdateFWAndReopen(&out, 0, 0, 0));
  // "a" is gone: device 0 is now "b".
  EXPECT_EQ(out, DiscoveryBench::Node("b", false));
  EXPECT_EQ(ZvCam_GetDevInst(), out);
  EXPECT_NE(out, h);
}

TEST_F(FlatApi, TheStatusPageShowsTheCodeTheChipRunsAfterItsReset) {
  // A tagged image with its version where 64 KB images keep it.
  std::vector<std::uint8_t> image(0x10000, 0x00);
  const BYTE version[8] = {0x21, 0x05, 0x00, 0x07, 0x00, 0x08, 0x00, 0x09};
  std::copy(version, version + 8, image.begin() + tv::kCodeVersionOffset);
  std::copy(std::begin(tv::kTagBytes), std::end(tv::kTagBytes), image.begin() + tv::kTagAddress);
  DWORD h = Select();
  ASSERT_TRUE(ZvCam_SPI_SF_EraseBlock(h, 0, TRUE));
  ASSERT_TRUE(ZvCam_SPI_SF_Write(h, 0, static_cast<DWORD>(image.size()), image.data(), 0, nullptr, nullptr));
  BYTE page[0x20];
  ASSERT_TRUE(ZvCam_ResetToRomAndReopen(&h, 0, 0));  // boots the tagged code
  ASSERT_TRUE(ZvCam_GetDevStatusPage(h, 0x80, sizeof page, page, 0));
  EXPECT_TRUE(std::equal(version, version + 8, page + 0x0C));
  ASSERT_TRUE(ZvCam_ResetToUpdateFWAndReopen(&h, 0, 0, 0));  // ROM code: no code version
  ASSERT_TRUE(ZvCam_GetDevStatusPage(h, 0x80, sizeof page, page, 0));
  EXPECT_EQ(std::vector<BYTE>(page + 0x0C, page + 0x14), std::vector<BYTE>(8, 0));
}

TEST_F(FlatApi, AfterAResetIntoARomWithoutVendorRequestsTheirCallsFailWithoutTraffic) {
  DWORD h = Select();
  sim::ResetKnobs k;
  k.romWithoutVendorRequests = true;
  sim::ChipResets::Set("a", k);
  ASSERT_TRUE(ZvCam_ResetToUpdateFWAndReopen(&h, 0, 0, 0));
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_FALSE(ZvCam_SPI_SF_EraseBlock(h, 0, TRUE));
  BYTE len = 1, st = 0;
  EXPECT_FALSE(ZvCam_AsyncCmdGetStatus(6, &st, &len));
  EXPECT_EQ(AllSubmits(), 0u);
  BYTE id[2];
  // Flag 0 would prefer a vendor request, as in the table above; here the read has to switch to
  // the extension unit.
  EXPECT_TRUE(ZvCam_ReadMem(h, 0xFE21, 2, id, 0));
  EXPECT_EQ(Submits(URB_FUNCTION_VENDOR_DEVICE), 0u);
}

TEST_F(FlatApi, ADeviceWithoutASerialStringKeepsTheText) {
  const DWORD h = Select();
  CString serial = L"kept";
  EXPECT_TRUE(ZvCam_GetSerialNumber(h, &serial));
  EXPECT_EQ(serial, CString(L"kept"));
}

TEST_F(FlatApi, TheReconnectSignalFromAnotherThreadEndsTheWait) {
  Select();
  sim::ResetKnobs k;
  // The thread is joined inside the callback, so the signal has been given by the time the
  // callback returns. Finishing in under half of the 60000 ms shows that it ended the wait.
  k.onLeave = [] { std::thread([] { ZvCam_SignalReconnect(); }).join(); };
  sim::ChipResets::Set("a", k);
  DWORD out = 0;
  const ULONGLONG t0 = GetTickCount64();
  ASSERT_TRUE(ZvCam_ResetToRomAndReopen(&out, 0, 60000));
  EXPECT_LT(GetTickCount64() - t0, 30000u);
}

struct VersionCase {
  DWORD size;
  DWORD at;  // where the bytes go; 0: nowhere
  const char* text;
  BOOL result;
};

// One byte of size moves the place: at 65535 bytes the version sits at 283, at 65536 it sits at
// 4108. With 290 bytes the field would end at 291, so it does not fit and the result is FALSE.
TEST(FlatCodeVersion, TheVersionBytesSitWhereTheImageSizeSays) {
  for (const VersionCase& c : {VersionCase{65535, 283, "1.203.0001-0002.0003", TRUE},
                               VersionCase{65536, 4108, "1.203.0001-0002.0003", TRUE},
                               VersionCase{290, 283, "", FALSE}, VersionCase{200, 0, "", FALSE}}) {
    std::vector<BYTE> image(c.size, 0xEE);
    // 0x12 splits into 1 and 2 and 0x03 follows as two digits, which gives 1.203; the three pairs
    // after it give 0001, 0002 and 0003.
    const BYTE v[8] = {0x12, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
    if (c.at && c.at + 8 <= c.size) std::copy(v, v + 8, image.begin() + c.at);
    char text[32];
    std::memset(text, 'x', sizeof text);
    DWORD values[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ZvCam_GetCodeVersion(image.data(), c.size, text, values), c.result) << c.size;
    EXPECT_STREQ(text, c.text) << c.size;
    const std::array<DWORD, 6> expect =
        c.result ? std::array<DWORD, 6>{1, 2, 3, 1, 2, 3} : std::array<DWORD, 6>{0, 0, 0, 0, 0, 0};
    EXPECT_EQ((std::array<DWORD, 6>{values[0], values[1], values[2], values[3], values[4], values[5]}), expect);
  }
}

TEST(FlatAnsi, LongTextIsEmpty) {
  EXPECT_EQ(ZvCam_ToAnsiString(L"1.203"), "1.203");
  // Up to 259 characters are converted; one more gives an empty string, not a shortened one.
  EXPECT_EQ(ZvCam_ToAnsiString(std::wstring(260, L'a').c_str()), "");
  EXPECT_EQ(ZvCam_ToAnsiString(std::wstring(259, L'a').c_str()), std::string(259, 'a'));
}

TEST(FlatInit, InitHoldsTheCommandMutexAndUninitLeavesNothing) {
  tvtest::FreshBench bench;
  const size_t handles = platform::OpenHandleCount();
  ASSERT_TRUE(ZvCam_Init(0, 0));
  EXPECT_EQ(platform::ComInitCount(), 1);
  // Creating a mutex under a name in use succeeds and reports ERROR_ALREADY_EXISTS, so the error
  // must be read at once. The second handle is closed again, or the count at the end would be one
  // too high.
  HANDLE again = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  EXPECT_TRUE(g_bVistaOrLater);
  EXPECT_TRUE(ZvCam_Uninit());
  EXPECT_EQ(g_hOperateSync, nullptr);
  EXPECT_EQ(tvtest::DriverServiceState(), 0u);
  EXPECT_EQ(platform::OpenHandleCount(), handles);
  EXPECT_EQ(platform::ComInitCount(), 0);
}

}  // namespace
