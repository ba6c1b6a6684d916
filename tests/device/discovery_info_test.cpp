// What is read from an opened device, the extension-unit finder, copies of
// the record and the same-place rule.
#include <gtest/gtest.h>

#include <cstring>

#include "discovery_bench.h"

using tvtest::DiscoveryBench;
using tvtest::HexBytes;
using tvtest::MakerDevice;
using Result = sim::ControlHandler::Result;

namespace {

void OneDevice(sim::Topology& t) { t.AddDevice(MakerDevice("a", "xhci0", 2)); }

// Runs the same open and read against three answers to the vendor requests and compares the flags
// in the record. The extension unit is expected in every row, so finding it must not depend on the
// identity or on request 6.
TEST(DiscoveryInfo, FlagsFromTheVendorBlockAndRequestSix) {
  struct Case {
    const char* what;
    bool scripted;
    bool request6;
    // Expected flags. Supported follows the identity alone: the second row has an answer to
    // request 6 and still expects 0.
    DWORD identity, present, vr6, supported;
  } cases[] = {
      {"identity in the block", false, false, 1, 1, 0, 1},
      {"no identity, request 6 answers", true, true, 0, 1, 1, 0},
      {"no identity, no request 6", true, false, 0, 1, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    DiscoveryBench bench(OneDevice);
    if (c.scripted)
      tvtest::ProxyBench::Script("a", [&](const sim::SetupPacket& s, const std::vector<std::uint8_t>&,
                                          std::vector<std::uint8_t>& in) {
        // Request 7 succeeds but returns eight zero bytes, so the missing identity comes from the
        // content and not from a failed transfer.
        if (s.bmRequestType == 0xC0 && s.bRequest == 7) {
          in.assign(8, 0);
          return Result::kAck;
        }
        if (s.bmRequestType == 0xC0 && s.bRequest == 6 && c.request6) {
          in = {1};
          return Result::kAck;
        }
        // Whatever else reaches the handler stalls, including request 6 in the row that says it
        // does not answer.
        return Result::kStall;
      });
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCam_OpenDevice(&ctx, 0), 0u);
    ASSERT_TRUE(ZvCam_ReadDeviceInfo(&ctx, FALSE));
    const ZvCamDeviceInfo* info = ctx.pInfo;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->bIdentitySeen, c.identity);
    EXPECT_EQ(info->bExtUnitPresent, c.present);
    EXPECT_EQ(info->bVendorReq6, c.vr6);
    EXPECT_EQ(info->bVendorReqSupported, c.supported);
    EXPECT_EQ(info->dwExtUnitId, sim::kAudioExtensionUnitId);
    // Byte 8 of a USB device descriptor is the low byte of the vendor id.
    EXPECT_EQ(info->deviceDescriptor[8], LOBYTE(tv::kMakerVendorId));
    // A record stays unless forced.
    EXPECT_TRUE(ZvCam_ProbeDevice(&ctx, FALSE));
    // The same pointer means the unforced probe kept the existing record instead of building
    // another.
    EXPECT_EQ(ctx.pInfo, info);
    ZvCam_CloseDeviceInstance(&ctx);
    EXPECT_EQ(bench.NewHandles(), 0);
  }
  EXPECT_FALSE(ZvCam_ReadDeviceInfo(nullptr, TRUE));
}

TEST(DiscoveryInfo, CapabilityProbeOfTheMakersDevice) {
  DiscoveryBench bench(OneDevice);
  ZvCamDeviceContext ctx{};
  ASSERT_EQ(ZvCam_OpenDevice(&ctx, 0), 0u);
  // vr6 starts at 9 because 0 is the expected answer; starting from 0 would hide a probe that did
  // not write it.
  DWORD unit = 0, vr6 = 9, identity = 0;
  EXPECT_TRUE(ZvCam_ProbeCapabilities(&ctx, &unit, &vr6, &identity));
  EXPECT_EQ(unit, sim::kAudioExtensionUnitId);
  EXPECT_EQ(vr6, 0u);
  EXPECT_EQ(identity, 1u);
  // Each output is optional, so callers may ask for only what they need.
  EXPECT_TRUE(ZvCam_ProbeCapabilities(&ctx, nullptr, nullptr, nullptr));
  ZvCam_CloseDeviceInstance(&ctx);
}

// Each body follows a nine-byte configuration header. In the matching rows the fourth byte of the
// unit descriptor is the id returned, 06 or 05, and the next two are the vendor id. The rows
// expecting -1 cover a wrong vendor, a wrong position and descriptors too short to hold a vendor
// id, where the finder must stop at the end of the data.
TEST(DiscoveryInfo, FinderTakesOnlyTheMakersUnitInsideTheSet) {
  const std::string header = "0902";
  const std::string iface = "090400000001010000";
  struct Case {
    const char* what;
    std::string body;  // after the configuration header
    int unit;
  } cases[] = {
      {"the maker's unit (UAC1)", iface + "0a240100010000000000" + "0d2408067d2c0000000000000000", 6},
      {"the maker's unit (UAC2)", iface + "0d2409057d2c0000000000000000", 5},
      {"another vendor's unit", iface + "0d240806341200000000000000", -1},
      {"a unit before the interface", "0d2408067d2c0000000000000000" + iface, -1},
      {"a 4-byte class descriptor at the end", iface + "04240806", -1},
      {"cut short by wTotalLength", iface + "0d2408067d2c", -1},
      {"zero length ends the walk", iface + "00240806" + "0d2408067d2c0000000000000000", -1},
      {"no interface", "0d2408067d2c0000000000000000", -1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = HexBytes((header + "0000" + "01010080fa" + c.body).c_str());
    // Fills in the low byte of wTotalLength; the high byte stays 0, so a case must stay below 256
    // bytes. Header 9, interface 9 and a 4-byte descriptor give 22, or 0x16.
    bytes[2] = static_cast<std::uint8_t>(bytes.size());
    EXPECT_EQ(ZvCam_FindExtensionUnit(bytes.data(), static_cast<DWORD>(bytes.size())), c.unit);
  }
  EXPECT_EQ(ZvCam_FindExtensionUnit(nullptr, 0), -1);
}

TEST(DiscoveryInfo, CopyIsDeepAndLeavesTheParsedConfiguration) {
  ZvCamDeviceInfo src{}, dst{};
  auto config = HexBytes("0902 0c00 0101 0080 fa 010203");
  src.pConfigDescriptor = new BYTE[config.size()];
  std::memcpy(src.pConfigDescriptor, config.data(), config.size());
  src.bIdentitySeen = 1;
  src.dwExtUnitId = 6;
  src.vendorInfo[24] = 'Z';
  ZvVideoStreaming parsed[1] = {};
  dst.parsedConfig.pStreaming = parsed;
  EXPECT_FALSE(ZvCam_CopyDeviceInfo(nullptr, &dst));
  EXPECT_FALSE(ZvCam_CopyDeviceInfo(&src, nullptr));
  EXPECT_TRUE(ZvCam_CopyDeviceInfo(&src, &src));
  ASSERT_TRUE(ZvCam_CopyDeviceInfo(&src, &dst));
  ZvCam_FreeDeviceInfo(&src);
  ASSERT_TRUE(dst.pConfigDescriptor);
  EXPECT_EQ(std::vector<BYTE>(dst.pConfigDescriptor, dst.pConfigDescriptor + config.size()), config);
  EXPECT_EQ(dst.bIdentitySeen, 1u);
  EXPECT_EQ(dst.dwExtUnitId, 6u);
  EXPECT_EQ(dst.vendorInfo[24], 'Z');
  EXPECT_EQ(dst.parsedConfig.pStreaming, parsed);
  ZvCam_FreeDeviceInfo(&dst);
  EXPECT_EQ(dst.pConfigDescriptor, nullptr);
}

TEST(DiscoveryInfo, SamePlace) {
  // Set by hand because this test builds no DiscoveryBench, whose constructor otherwise does it.
  g_bVistaOrLater = TRUE;
  // The compared part of a path starts at USBROOT, or at RHUB where that is missing, and ends
  // before USBMI. So PCI(1401) against PCI(1400) ahead of the root is still the same place, while
  // USB(2) against USB(3) is not.
  struct Case {
    const char* what;
    const wchar_t* now;
    const wchar_t* old;
    DWORD nowCount, oldCount;
    DWORD mode, command, iface;
    BOOL chain;
    DWORD nowSecond;
    BOOL same;
  } cases[] = {
      {"differ only after USBMI(", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(0)",
       L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USBMI(2)", 3, 3, 0, 0, 0, FALSE, 7, TRUE},
      {"another port", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)", 3, 3, 0,
       0, 0, FALSE, 7, FALSE},
      {"another controller path before the root", L"PCIROOT(0)#PCI(1401)#USBROOT(0)#USB(2)",
       L"PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)", 3, 3, 0, 0, 0, FALSE, 7, TRUE},
      {"RHUB when a path lacks USBROOT", L"ACPI(_SB_)#ACPI(PCI0)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)",
       L"ACPI(_SB_)#ACPI(PCI1)#ACPI(XHC_)#ACPI(RHUB)#ACPI(HS02)", 3, 3, 0, 0, 0, FALSE, 7, TRUE},
      {"different ancestor counts", L"PCIROOT(0)#USBROOT(0)#USB(2)", L"PCIROOT(0)#USBROOT(0)#USB(2)", 3, 4, 0, 0, 0,
       FALSE, 7, FALSE},
      {"chain flag, another entry", L"PCIROOT(0)#USBROOT(0)#USB(2)", L"PCIROOT(0)#USBROOT(0)#USB(2)", 3, 3, 0, 0, 0,
       TRUE, 8, FALSE},
      {"mode 2, command 7, interface 2", L"PCIROOT(0)#USBROOT(0)#USB(2)", L"PCIROOT(0)#USBROOT(0)#USB(2)", 3, 3, 2, 7,
       2, FALSE, 7, FALSE},
      {"no place", L"", L"", 3, 3, 0, 0, 0, FALSE, 7, FALSE},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZvCamDeviceContext now{}, old{};
    std::wcscpy(now.szLocation, c.now);
    std::wcscpy(old.szLocation, c.old);
    now.dwAncestorCount = c.nowCount;
    old.dwAncestorCount = c.oldCount;
    now.ancestors[1] = old.ancestors[1] = 5;
    // The old side holds 7 here, so a nowSecond of 7 is the same ancestor and 8 is another one;
    // entry 1 is equal in every row.
    now.ancestors[2] = c.nowSecond;
    old.ancestors[2] = 7;
    // Only the new context gets an interface number; the old one keeps 0.
    now.dwInterface = c.iface;
    EXPECT_EQ(ZvCam_IsSameLocation(&now, &old, c.mode, c.command, c.chain), c.same);
  }
}

}  // namespace
