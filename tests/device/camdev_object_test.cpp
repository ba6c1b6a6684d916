// Device objects over the bench: which kind a device gets, what its open
// sends first, its carriers before and after a reset, and its PDO name.
#include <gtest/gtest.h>

#include <win/console.h>

#include <memory>

#include "device/CamDev.h"
#include "device/ExtUnit.h"
#include "device/VendorRequest.h"
#include "discovery_bench.h"

#include <sim/chip_reset.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// Port 1 of one hub holds a device with the maker's ids, and port 2 one whose vendor id is
// replaced, so a single bench can show both kinds of device object.
void MakerAndForeign(sim::Topology& t) {
  t.AddHub("hub1", "xhci0", 1);
  t.AddDevice(MakerDevice("a", "hub1", 1));
  auto f = MakerDevice("f", "hub1", 2);
  f.vid = 0x1234;
  f.chip = "foreign";  // no chip model: every class and vendor request stalls
  t.AddDevice(f);
}

class DeviceObject : public ::testing::Test {
 protected:
  DeviceObject() : bench_(MakerAndForeign) {}
  // The caller owns the result. A failed open is only recorded here, not fatal, so a test that
  // needs the object has to assert on the pointer before using it. Passing false to Node picks the
  // USB device itself rather than its MI_00 function.
  std::unique_ptr<CCamDev> Open(const std::string& device) {
    CCamDev* obj = nullptr;
    EXPECT_EQ(ZvCam_OpenDeviceObject(DiscoveryBench::Node(device, false), &obj), 0u);
    return std::unique_ptr<CCamDev>(obj);
  }
  // Declared ahead of the clock: the bench sets its own scale of 100 when built, so the slower 25
  // has to come second to take effect, and it is undone first.
  DiscoveryBench bench_;
  platform::ScopedClockScale clock_{25};  // the reopen budget outlasts slow builds' request costs
  win::console::Capture out_;
};

TEST_F(DeviceObject, AMakerDeviceGetsBothCarriersAfterTheOpenMark) {
  auto obj = Open("a");
  ASSERT_TRUE(obj);
  const auto events = tvtest::ProxyBench::Events();
  const sim::ProxyEvent* first = nullptr;
  // Other traffic may come before the mark, so the search stops at the first vendor request to the
  // device instead of taking the first event.
  for (const auto& e : events)
    if (e.ioctl == IOCTL_ZELUPX_SUBMIT_URB && e.urbFunction == URB_FUNCTION_VENDOR_DEVICE) {
      first = &e;
      break;
    }
  ASSERT_NE(first, nullptr);
  const auto s = first->setup.Bytes();
  // Setup bytes are in wire order, low byte first: type 40, request 24, value 0, index BA C3
  // meaning 0xC3BA, and length 01 00 meaning one byte, which is the single 0x00 checked next.
  EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.end()), tvtest::HexBytes("4024 0000 BAC3 0100"));
  EXPECT_EQ(first->outData, std::vector<std::uint8_t>{0x00});
  EXPECT_NE(obj->GetExtUnit(), nullptr);
  EXPECT_NE(obj->GetVendorRequest(FALSE), nullptr);
  // With both carriers present, the vendor request is preferred over the extension unit.
  EXPECT_EQ(obj->GetVendorCmd(), obj->GetVendorRequest(FALSE));
  EXPECT_NE(obj->ReconnectEvent(), nullptr);
}

TEST_F(DeviceObject, AForeignDeviceIsAPlainObjectWithoutCarriersAndTakesTheMarkStalled) {
  auto obj = Open("f");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetVendorCmd(), nullptr);
  EXPECT_EQ(obj->GetExtUnit(), nullptr);
  EXPECT_EQ(obj->GetVendorRequest(FALSE), nullptr);
  EXPECT_EQ(obj->ReconnectEvent(), nullptr);
  obj->SignalReconnect();  // nothing to set
  // The stalled mark is only logged; Open has already checked that the call itself returned 0.
  EXPECT_NE(out_.Text().find("CVendorRequestV2 SendRequest failed: "), std::string::npos);
}

TEST_F(DeviceObject, AnOpenErrorIsPassedOnWithNoObject) {
  // A non-null start value, not to be dereferenced, shows that a failing open writes null instead
  // of leaving the pointer alone.
  CCamDev* obj = reinterpret_cast<CCamDev*>(1);
  EXPECT_NE(ZvCam_OpenDeviceObject(0x7FFF, &obj), 0u);
  EXPECT_EQ(obj, nullptr);
}

TEST_F(DeviceObject, NoHandleOrAttachmentOutlivesTheObject) {
  Open("a").reset();
  Open("f").reset();
  // Counted against the number of handles taken when the bench was built, after both objects have
  // been destroyed.
  EXPECT_EQ(bench_.NewHandles(), 0);
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
}

TEST_F(DeviceObject, PdoNameWithTheSizeProtocol) {
  const DEVINST node = DiscoveryBench::Node("a", false);
  WCHAR small[2];
  // The size is in bytes, not characters, both going in and coming out; the short call reports the
  // room needed, terminator included.
  DWORD size = sizeof small;
  EXPECT_EQ(GetDevInstPdoName(node, small, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const std::wstring expected = sim::DeviceTree::Snapshot().Find(node)->pdoName;
  EXPECT_EQ(size, (expected.size() + 1) * sizeof(WCHAR));
  WCHAR name[100] = {};
  // The failed call replaced size with the needed length, so it must be set again to the real
  // capacity.
  size = sizeof name;
  EXPECT_EQ(GetDevInstPdoName(node, name, &size), 0u);
  EXPECT_EQ(std::wstring(name), expected);
}

TEST_F(DeviceObject, CarriersAreRebuiltForTheDeviceAfterAReset) {
  auto obj = Open("a");
  ASSERT_TRUE(obj);
  CExtUnit* xu = obj->GetExtUnit();
  ASSERT_NE(xu, nullptr);
  WORD size = 32;
  // Moves the old unit off its starting state, so that finding the default size after the reset
  // shows a new unit and not a kept one.
  ASSERT_TRUE(xu->ChangeDataControlSize(&size));
  EXPECT_EQ(xu->GetDataControlSize(), 32u);
  ZvCamDeviceContext* ctx = obj->GetContext();
  ASSERT_EQ(CCamDev::ReopenZvCam(ctx, 0, 9, 0, 0, 0, FALSE, FALSE, 15000, nullptr, 0), 0u);
  EXPECT_EQ(ctx->pInfo, nullptr);  // the new device is not read yet
  // The reopen renews the context only; the object's carriers follow in this separate step, and
  // the extension unit is fetched again afterwards because the earlier pointer belongs to the old
  // set.
  ASSERT_TRUE(obj->RecreateVendorCmd());
  ASSERT_NE(obj->GetExtUnit(), nullptr);
  EXPECT_EQ(obj->GetExtUnit()->GetDataControlSize(), ZV_XU_DEFAULT_DCS);
  EXPECT_NE(obj->GetVendorCmd(), nullptr);
  sim::ChipResets::Clear();
}

TEST_F(DeviceObject, AfterAResetIntoAROMWithoutVendorRequestsOnlyTheExtensionUnitIsLeft) {
  auto obj = Open("a");
  ASSERT_TRUE(obj);
  sim::ResetKnobs k;
  k.romWithoutVendorRequests = true;
  // Set after the open, so the object starts with the chip's normal behaviour and the knob acts on
  // the reset that follows.
  sim::ChipResets::Set("a", k);
  ASSERT_EQ(CCamDev::ReopenZvCam(obj->GetContext(), 0, 7, 0, 0, 0, FALSE, FALSE, 15000, nullptr, 0), 0u);
  ASSERT_TRUE(obj->RecreateVendorCmd());
  EXPECT_EQ(obj->GetVendorRequest(FALSE), nullptr);
  ASSERT_NE(obj->GetExtUnit(), nullptr);
  EXPECT_EQ(obj->GetVendorCmd(), obj->GetExtUnit());
  // The extension unit has no block erase: the vendor-command choice fails.
  EXPECT_EQ(obj->GetVendorCmd()->SPI_SF_EraseBlock(0, 0x10000, TRUE), E_NOTIMPL);
  sim::ChipResets::Clear();
}

TEST_F(DeviceObject, ARegisterWriteGoesThroughTheVendorCommandCarrier) {
  auto obj = Open("a");
  auto* cam = dynamic_cast<CZelCam*>(obj.get());
  ASSERT_NE(cam, nullptr);
  // Drops the requests made by the open, so the list below starts with the register access.
  sim::ProxyDriver::Get().ClearEvents();
  EXPECT_EQ(cam->SetGpioPatternA(), S_OK);
  std::vector<std::string> wire;
  char b[16];
  for (const auto& e : tvtest::ProxyBench::Events()) {
    std::snprintf(b, sizeof b, "%02X%02X %04X", e.setup.bmRequestType, e.setup.bRequest, e.setup.wIndex);
    wire.push_back(b);
  }
  // All four registers are read (C0 25) before any is written (40 24), in the same order both
  // times. Events are not filtered, so one extra request of any kind fails the comparison.
  EXPECT_EQ(wire, (std::vector<std::string>{"C025 FEA0", "C025 FEA6", "C025 FEA1", "C025 FEA7", "4024 FEA0",
                                            "4024 FEA6", "4024 FEA1", "4024 FEA7"}));
  EXPECT_EQ(cam->GetChipKind(), 0);  // IC byte 0, kind id 0x0001
}

}  // namespace
