// The extended library on the bench: each device class opened, listed and
// read, the video extension-unit finder, the queries and the reset variants.
#include <gtest/gtest.h>

#include <win/console.h>
#include <win/sync.h>

#include <cstring>
#include <memory>

#include "device/CamDev.h"
#include "device/ZvCamEx.h"
#include "discovery_bench.h"

#include <sim/chip_reset.h>
#include <sim/chip_model.h>

using tvtest::DiscoveryBench;
using tvtest::MakerDevice;

namespace {

// a: audio with a camera (MI_00 Media, MI_02 Camera); b: a still-image function.
void CameraAndImage(sim::Topology& t) {
  auto a = MakerDevice("a", "xhci0", 1);
  a.camera = true;
  a.functionClass = "Media";
  t.AddDevice(a);
  auto b = MakerDevice("b", "xhci0", 2);
  b.functionClass = "Image";
  t.AddDevice(b);
}

DEVINST NodeOf(const std::string& device, const wchar_t* part) {
  const sim::DeviceTree tree = sim::DeviceTree::Snapshot();
  for (const auto& n : tree.Nodes())
    if (n.device == device && n.instanceId.find(part) != std::wstring::npos) return n.devinst;
  return 0;
}

std::wstring InterfacePath(HANDLE h) {
  auto object = platform::LookupHandleAs<sim::InterfaceObject>(h);
  return object ? object->Path() : L"";
}

DWORD LastAttachMode() {
  DWORD mode = 99;
  for (const auto& e : tvtest::ProxyBench::Events())
    if (e.ioctl == IOCTL_ZELUPX_ATTACH) mode = e.attachMode;
  return mode;
}

TEST(ExtDevice, EachClassOpensWithItsKindAttachModeAndInterface) {
  DiscoveryBench bench(CameraAndImage);
  struct Case {
    const char* what;
    DEVINST node;
    DWORD exKind, kind, attach;
    const wchar_t* interfaceGuid;
  } cases[] = {
      {"Camera", NodeOf("a", L"MI_02"), ZV_EXCLASS_CAMERA, 0, 0, sim::guids::kKsVideoCamera},
      {"Image", NodeOf("b", L"MI_00"), ZV_EXCLASS_CAMERA, 0, 0, nullptr},  // no video interface: the second try
      {"Media", NodeOf("a", L"MI_00"), ZV_EXCLASS_MEDIA, 0, 1, sim::guids::kKsAudio},
      {"USB", DiscoveryBench::Node("a", false), ZV_EXCLASS_USB, 1, 1, sim::guids::kUsbDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZvCamDeviceContext ctx{};
    const DWORD r = ZvCamEx_OpenDeviceInstance(&ctx, c.node);
    if (!c.interfaceGuid) {
      // Neither KS video camera nor KS video: the open fails and nothing stays attached.
      EXPECT_NE(r, 0u);
      EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
      continue;
    }
    ASSERT_EQ(r, 0u);
    EXPECT_EQ(ctx.dwExClassKind, c.exKind);
    EXPECT_EQ(ctx.dwClassKind, c.kind) << "the 1.0 meaning stays: 1 is USB only";
    EXPECT_EQ(LastAttachMode(), c.attach);
    EXPECT_NE(InterfacePath(ctx.hInterface).find(c.interfaceGuid), std::wstring::npos);
    EXPECT_EQ(ZvCamEx_GetCurrentHandle(), ctx.hInterface);
    ZvCamEx_CloseDeviceInstance(&ctx);
    EXPECT_EQ(ZvCamEx_GetCurrentHandle(), nullptr) << "the borrowed handle goes with its context";
  }
  EXPECT_EQ(bench.NewHandles(), 0);
}

TEST(ExtDevice, ModeOneListsStillImageThenCameraAndModeZeroMedia) {
  DiscoveryBench bench(CameraAndImage);
  ZvCamDeviceListEntry* list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(ZvCamEx_GetDeviceList(&list, &count, 1), 0u);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0].devInst, NodeOf("b", L"MI_00"));
  EXPECT_EQ(list[1].devInst, NodeOf("a", L"MI_02")) << "no composite pass: the function node stays";
  ZvCam_FreeDeviceList(list);
  ASSERT_EQ(ZvCamEx_GetDeviceList(&list, &count, 0), 0u);
  EXPECT_EQ(count, 1u);
  ZvCam_FreeDeviceList(list);
  // The open by index takes the list of its mode.
  ZvCamDeviceContext ctx{};
  ASSERT_EQ(ZvCamEx_OpenDevice(&ctx, 1, 1), 0u);
  EXPECT_EQ(ctx.devInst, NodeOf("a", L"MI_02"));
  EXPECT_EQ(ctx.dwInterface, sim::kVideoControlInterface);
  ZvCamEx_CloseDeviceInstance(&ctx);
  EXPECT_EQ(ZvCamEx_OpenDevice(&ctx, 2, 1), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ExtDevice, TheCameraReadParsesTheVideoFunctionAndAsksTheVideoUnit) {
  struct Case {
    const char* chip;
    WORD kind;
  } cases[] = {{"default", tv::kCameraChipKindPlain}, {"VQ6", tv::kCameraChipKindById}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    DiscoveryBench bench([&](sim::Topology& t) {
      auto a = MakerDevice("a", "xhci0", 1);
      a.camera = true;
      a.chip = c.chip;
      t.AddDevice(a);
    });
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCamEx_OpenDeviceInstance(&ctx, NodeOf("a", L"MI_02")), 0u);
    ASSERT_TRUE(ZvCamEx_ReadDeviceInfo(&ctx, FALSE));
    const ZvCamDeviceInfo* info = ctx.pInfo;
    ASSERT_TRUE(info);
    EXPECT_EQ(info->parsedConfig.dwStreamingCount, 1u);
    EXPECT_EQ(info->parsedConfig.dwExtensionUnitCount, 2u);
    EXPECT_EQ(info->bIdentitySeen, 1u);
    EXPECT_EQ(info->bVendorReqSupported, 1u);
    EXPECT_EQ(info->bExtUnitPresent, 1u) << "the chip answers on the camera's unit and interface";
    EXPECT_EQ(info->dwExtUnitId, sim::kVideoExtensionUnitId);
    EXPECT_EQ(info->bSecondXuGuid, 1u);
    EXPECT_EQ(info->wChipKind, c.kind);
    EXPECT_EQ(std::memcmp(info->vendorInfo + 24, tv::kVendorIdentity, 8), 0);
    // The probe by class kind finds the same unit.
    DWORD unit = 0, vr6 = 9, identity = 0;
    EXPECT_TRUE(ZvCamEx_ProbeCapabilities(&ctx, &unit, &vr6, &identity));
    EXPECT_EQ(unit, sim::kVideoExtensionUnitId);
    EXPECT_TRUE(ZvCamEx_VendorRequest6Answers(&ctx));
    EXPECT_TRUE(ZvCamEx_VendorBlockHasIdentity(&ctx));
    ZvCamEx_CloseDeviceInstance(&ctx);
    EXPECT_FALSE(ZvCamEx_VendorBlockHasIdentity(&ctx)) << "a closed context is not probed";
    EXPECT_EQ(bench.NewHandles(), 0);
  }
}

TEST(ExtDevice, AFailedCameraReadKeepsTheRecordAndMediaReadsAsBefore) {
  DiscoveryBench bench(CameraAndImage);
  ZvCamDeviceContext ctx{};
  ASSERT_EQ(ZvCamEx_OpenDeviceInstance(&ctx, NodeOf("a", L"MI_02")), 0u);
  ASSERT_TRUE(ZvCamEx_ReadDeviceInfo(&ctx, FALSE));
  const ZvCamDeviceInfo* before = ctx.pInfo;
  sim::UsbBus::Get().SetFaultHook("a", [](const sim::ControlRequest& r) {
    sim::FaultAction f;
    if (r.setup.bRequest == 6 && r.setup.wValue >> 8 == 2) {
      f.kind = sim::FaultAction::Kind::kUrbStatus;
      f.urbStatus = sim::usbd::kStallPid;
    }
    return f;
  });
  EXPECT_FALSE(ZvCamEx_ReadDeviceInfo(&ctx, TRUE));
  EXPECT_EQ(ctx.pInfo, before);
  sim::UsbBus::Get().SetFaultHook("a", nullptr);
  ZvCamEx_CloseDeviceInstance(&ctx);

  ASSERT_EQ(ZvCamEx_OpenDeviceInstance(&ctx, NodeOf("a", L"MI_00")), 0u);
  ASSERT_TRUE(ZvCamEx_ReadDeviceInfo(&ctx, FALSE));
  EXPECT_EQ(ctx.pInfo->dwExtUnitId, sim::kAudioExtensionUnitId) << "the audio finder";
  EXPECT_EQ(ctx.pInfo->parsedConfig.dwStreamingCount, 0u) << "nothing parsed for media";
  ZvCamEx_CloseDeviceInstance(&ctx);
  EXPECT_EQ(bench.NewHandles(), 0);
}

TEST(ExtDevice, NoProxyContextsNameThePlaceAndAttachNothing) {
  DiscoveryBench bench(CameraAndImage);
  const DEVINST node = NodeOf("a", L"MI_02");
  for (const char* magic : {ZV_CONTEXT_MAGIC_WOSD, ZV_CONTEXT_MAGIC_ADFM}) {
    SCOPED_TRACE(magic);
    ZvCamDeviceContext ctx{};
    ASSERT_EQ(ZvCamEx_OpenNoProxy(&ctx, node, magic), 0u);
    EXPECT_EQ(ctx.dwInterface, sim::kVideoControlInterface);
    EXPECT_EQ(std::wstring(ctx.szLocation), DiscoveryBench::Location(node));
    EXPECT_EQ(ctx.hInterface, nullptr);
    EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
    EXPECT_FALSE(ZvCam_IsOpenContext(&ctx));
    ASSERT_TRUE(ZvCamEx_ReadDeviceInfo(&ctx, FALSE));
    EXPECT_EQ(ctx.pInfo->bNoProxy, 1u);
    EXPECT_EQ(ctx.pInfo->bExtUnitPresent, std::strcmp(magic, ZV_CONTEXT_MAGIC_WOSD) == 0 ? 2u : 3u);
    ZvCamEx_CloseDeviceInstance(&ctx);
  }
  ZvCamDeviceContext ctx{};
  EXPECT_EQ(ZvCamEx_OpenNoProxy(&ctx, node, "ZVCD"), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A no-proxy or network context is not an open proxy context.
  EXPECT_EQ(CCamDev::ReopenZvCam(&ctx, 0, 9, 0, 0, 0, FALSE, FALSE, 1000, nullptr, 0),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ExtDevice, VideoUnitFinderTakesTheLastFirstGuidUnitWithItsControls) {
  sim::DeviceSpec spec;
  spec.camera = true;
  const std::vector<BYTE> base = sim::BuildDescriptors(spec).configuration;
  const auto n = static_cast<DWORD>(base.size());
  const int vc = ZvCam_FindInterface(base.data(), n, 0, 14, 1, -1, 0);
  const auto xu1 = static_cast<size_t>(ZvCam_FindDescriptor(base.data(), n, static_cast<DWORD>(vc), 0x24, 6));
  const size_t bitmap = xu1 + 23 + base[xu1 + 21];
  struct Case {
    const char* what;
    void (*damage)(std::vector<BYTE>&, size_t xu, size_t bitmap);
    int unit;
    DWORD second;
  } cases[] = {
      {"as the bench has it", [](std::vector<BYTE>&, size_t, size_t) {}, sim::kVideoExtensionUnitId, 1},
      {"bit 2 of the second byte clear", [](std::vector<BYTE>& c, size_t, size_t b) { c[b + 1] &= ~0x04; }, -1, 1},
      {"one control only", [](std::vector<BYTE>& c, size_t x, size_t) { c[x + 20] = 1; }, -1, 1},
      {"a one-byte bitmap", [](std::vector<BYTE>& c, size_t, size_t b) { c[b - 1] = 1; }, -1, 1},
      {"bitmap size past the descriptor", [](std::vector<BYTE>& c, size_t, size_t b) { c[b - 1] = 200; }, -1, 1},
      {"only the second GUID", [](std::vector<BYTE>& c, size_t x, size_t) { c[x + 4] ^= 0xFF; }, -1, 1},
      {"the second unit also carries the first GUID", [](std::vector<BYTE>& c, size_t x, size_t) {
         std::memcpy(&c[x + c[x] + 4], tv::kVideoXuGuid1, 16);
       }, -1, 0},  // the last one wins, and it declares one control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> config = base;
    c.damage(config, xu1, bitmap);
    DWORD second = 0;
    EXPECT_EQ(ZvCamEx_FindVideoExtensionUnit(config.data(), n, &second, sim::kVideoControlInterface), c.unit);
    EXPECT_EQ(second, c.second);
  }
  DWORD second = 0;
  EXPECT_EQ(ZvCamEx_FindVideoExtensionUnit(base.data(), n, &second, 0), -1) << "interface 0 is audio";
}

TEST(ExtDevice, PdoNameAndPortAddressQueries) {
  DiscoveryBench bench(CameraAndImage);
  const DEVINST node = NodeOf("a", L"MI_02");
  WCHAR small[2] = {};
  DWORD size = sizeof small;
  EXPECT_EQ(ZvCamEx_GetDevInstPdoName(node, small, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const std::wstring pdo = sim::DeviceTree::Snapshot().Find(node)->pdoName;
  EXPECT_EQ(size, (pdo.size() + 1) * sizeof(WCHAR));
  std::vector<WCHAR> name(size / sizeof(WCHAR));
  EXPECT_EQ(ZvCamEx_GetDevInstPdoName(node, name.data(), &size), 0u);
  EXPECT_EQ(std::wstring(name.data()), pdo);
  char narrow[4] = {};
  size = sizeof narrow;
  EXPECT_EQ(ZvCamEx_GetDevInstPdoNameA(node, narrow, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, pdo.size() + 1);
  std::vector<char> text(size);
  EXPECT_EQ(ZvCamEx_GetDevInstPdoNameA(node, text.data(), &size), 0u);
  EXPECT_EQ(std::string(text.data()), std::string(pdo.begin(), pdo.end()));

  HDEVINFO set = ZvCam_GetInstanceSet(sim::DeviceTree::Snapshot().Find(node)->instanceId.c_str());
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &d));
  size = sizeof small;
  EXPECT_EQ(ZvCamEx_GetSetElementPdoName(set, &d, small, &size), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(size, (pdo.size() + 1) * sizeof(WCHAR));
  SetupDiDestroyDeviceInfoList(set);

  DWORD address = 0;
  BYTE low = 0;
  EXPECT_EQ(ZvCamEx_GetPortAddress(node, &address), 0u);
  EXPECT_EQ(address, 1u);
  EXPECT_EQ(ZvCamEx_GetPortAddressByte(NodeOf("b", L"MI_00"), &low), 0u);
  EXPECT_EQ(low, 2);
  EXPECT_NE(ZvCamEx_GetPortAddress(0xDEAD, &address), 0u);
  EXPECT_EQ(ZvCamEx_ReenumerateTree(), 0u);
}

}  // namespace
