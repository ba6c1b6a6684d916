// The video configuration parser over the bench camera's descriptor set and
// damaged copies of it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/ZvCamDevice.h"

#include <sim/usb_device.h>
#include <tv/vendor_constants.h>

namespace {

using Bytes = std::vector<BYTE>;

struct Fixture {
  ZvCamDeviceInfo info{};
  Bytes config;
  Fixture() {
    sim::DeviceSpec spec;
    spec.vid = tv::kMakerVendorId;
    spec.camera = true;
    const sim::DescriptorSet set = sim::BuildDescriptors(spec);
    std::memcpy(info.deviceDescriptor, set.device.data(), sizeof info.deviceDescriptor);
    config = set.configuration;
  }
  // Offset of the n-th class-specific interface descriptor of the subtype
  // in the video function.
  size_t Find(int subtype, int nth = 0) {
    const auto n = static_cast<DWORD>(config.size());
    int at = ZvCam_FindInterface(config.data(), n, 0, 14, 1, -1, 0);
    for (int k = 0; k <= nth; ++k) {
      at = ZvCam_FindDescriptor(config.data(), n, at + config[at], 0x24, subtype);
      if (at < 0) ADD_FAILURE() << "no descriptor of subtype " << subtype;
    }
    return static_cast<size_t>(at);
  }
  BOOL Parse(ZvCamParsedConfig& out, DWORD n = sim::kVideoControlInterface) {
    // An exact-size heap copy, so a read past the set is caught.
    auto* copy = new BYTE[config.size()];
    if (!config.empty()) std::memcpy(copy, config.data(), config.size());
    const BOOL r = ZvCam_ParseVideoConfig(&info, copy, static_cast<DWORD>(config.size()), &out, n);
    delete[] copy;
    return r;
  }
};

bool IsEmpty(const ZvCamParsedConfig& p) {
  const ZvCamParsedConfig zero{};
  return std::memcmp(&p, &zero, sizeof p) == 0;
}

std::vector<int> Slots(const BYTE* slots, size_t n) {
  std::vector<int> v;
  for (size_t i = 0; i < n; ++i)
    if (slots[i]) v.push_back(static_cast<int>(i));
  return v;
}

TEST(VideoConfig, TheBenchCameraParsesWhole) {
  Fixture f;
  ZvCamParsedConfig p{};
  ASSERT_TRUE(f.Parse(p));
  EXPECT_EQ(p.bcdUVC, 0x0110);
  EXPECT_EQ(p.dwClockFrequency, 48000000u);
  EXPECT_EQ(p.bFirstInterface, sim::kVideoControlInterface);
  EXPECT_EQ(p.interruptEndpoint.bEndpointAddress, 0x83);
  EXPECT_EQ(p.interruptEndpoint.wMaxTransferSize, 16);
  EXPECT_EQ(p.cameraTerminal.terminal.wTerminalType, 0x0201);
  EXPECT_EQ(p.outputTerminal.bSourceId, sim::kVideoExtensionUnitId + 1);
  EXPECT_FALSE(p.inputTerminal.bPresent);
  EXPECT_EQ(p.processingUnit.bSourceId, p.cameraTerminal.terminal.bTerminalId);

  ASSERT_EQ(p.dwExtensionUnitCount, 2u);
  const ZvVideoExtensionUnit& xu = p.pExtensionUnits[0];
  EXPECT_EQ(xu.descriptor[3], sim::kVideoExtensionUnitId);
  EXPECT_EQ(std::memcmp(xu.descriptor + 4, tv::kVideoXuGuid1, 16), 0);
  EXPECT_EQ(xu.descriptor[27], 0) << "a 27-byte unit is zero-filled to 28";
  EXPECT_EQ(xu.dwControlCount, 11u);
  EXPECT_EQ(xu.dwSlotCount, 11u);

  ASSERT_EQ(p.dwStreamingCount, 1u);
  const ZvVideoStreaming& s = p.pStreaming[0];
  EXPECT_EQ(s.bInterfaceNumber, sim::kVideoControlInterface + 1);
  EXPECT_EQ(s.bHeaderKind, 1);
  EXPECT_EQ(s.bEndpointAddress, 0x81);
  EXPECT_EQ(s.bTerminalLink, p.outputTerminal.bTerminalId);
  EXPECT_EQ(s.bStillCaptureMethod, 2);
  ASSERT_EQ(s.dwFormatCount, 2u);
  const ZvVideoFormat& mjpeg = s.pFormats[0];
  EXPECT_EQ(mjpeg.bSubtype, 6);
  ASSERT_EQ(mjpeg.dwFrameCount, 2u);
  EXPECT_EQ(mjpeg.pFrames[0].dwLength, 23u + 4 * 2);
  EXPECT_EQ(mjpeg.pFrames[1].dwLength, 23u + 12) << "a continuous range keeps its step";
  EXPECT_EQ(mjpeg.pFrames[0].pData[0], 1) << "stored from the frame index on";
  ASSERT_EQ(mjpeg.dwStillCount, 2u);
  EXPECT_EQ(mjpeg.pStillSizes[1].wWidth, 1280);
  EXPECT_EQ(mjpeg.pStillSizes[0].bCompression, 5);
  EXPECT_EQ(mjpeg.pStillSizes[1].bCompression, 0) << "fewer compressions than sizes";
  ASSERT_TRUE(mjpeg.pColorMatching);
  EXPECT_EQ(mjpeg.pColorMatching[2], 0x0D);
  const ZvVideoFormat& yuy2 = s.pFormats[1];
  EXPECT_EQ(yuy2.bSubtype, 4);
  ASSERT_EQ(yuy2.dwFrameCount, 1u);
  EXPECT_EQ(yuy2.pFrames[0].dwLength, 23u + 4);
  EXPECT_EQ(yuy2.dwStillCount, 0u);

  // Only the alternate settings carrying the header's endpoint.
  ASSERT_EQ(s.dwEndpointCount, 2u);
  // Packed entries: their fields are read by value.
  const ZvVideoEndpointEntry first = s.pEndpoints[0], second = s.pEndpoints[1];
  EXPECT_EQ(first.bAlternateSetting, 1);
  EXPECT_EQ(DWORD{first.dwMaxPacketSize}, 0x0200u);
  EXPECT_EQ(second.bAlternateSetting, 2);
  EXPECT_EQ(DWORD{second.dwMaxPacketSize}, 0x1400u);
  ZvCam_FreeParsedConfig(&p);
  EXPECT_EQ(p.dwStreamingCount, 0u);
  EXPECT_EQ(p.dwExtensionUnitCount, 0u);
}

TEST(VideoConfig, ControlBitmapsThroughTheSlotMaps) {
  struct Case {
    const char* what;
    DWORD camera, processing;
    std::vector<int> cameraSlots, processingSlots;
  } cases[] = {
      {"camera 0, 17, 18; processing 8 and the unread 18", 1u << 0 | 1u << 17 | 1u << 18, 1u << 8 | 1u << 18,
       {1, 8, 17}, {1}},
      {"camera 15, 16 have no slot; processing 0, 17", 1u << 15 | 1u << 16, 1u << 0 | 1u << 17, {}, {2, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    const size_t it = f.Find(0x02), pu = f.Find(0x05);
    for (int i = 0; i < 3; ++i) f.config[it + 15 + i] = static_cast<BYTE>(c.camera >> (8 * i));
    // The processing unit's bitmap grows to 3 bytes over its string index.
    f.config[pu + 7] = 3;
    for (int i = 0; i < 3; ++i) f.config[pu + 8 + i] = static_cast<BYTE>(c.processing >> (8 * i));
    ZvCamParsedConfig p{};
    ASSERT_TRUE(f.Parse(p));
    EXPECT_EQ(Slots(p.cameraTerminal.controls, ZV_CAMERA_SLOTS), c.cameraSlots);
    EXPECT_EQ(Slots(p.processingUnit.controls, ZV_PROCESSING_SLOTS), c.processingSlots);
    ZvCam_FreeParsedConfig(&p);
  }
}

TEST(VideoConfig, NotAVideoFunctionLeavesTheRecordEmpty) {
  struct Case {
    const char* what;
    void (*damage)(Fixture&);
    DWORD n;
  } cases[] = {
      {"device class 0/0/0", [](Fixture& f) { f.info.deviceDescriptor[4] = f.info.deviceDescriptor[5] =
                                                 f.info.deviceDescriptor[6] = 0; }, sim::kVideoControlInterface},
      {"association subclass 2", [](Fixture& f) { f.config[ZvCam_FindFirstOfType(f.config.data(),
                                                   static_cast<DWORD>(f.config.size()), 0x0B) + 5] = 2; },
       sim::kVideoControlInterface},
      {"more interfaces counted than follow", [](Fixture& f) { f.config[ZvCam_FindFirstOfType(f.config.data(),
                                                   static_cast<DWORD>(f.config.size()), 0x0B) + 3] = 3; },
       sim::kVideoControlInterface},
      {"no association at interface 0", [](Fixture&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    ZvCamParsedConfig p{};
    ASSERT_TRUE(f.Parse(p));  // a full record first: a failed parse must empty it
    c.damage(f);
    EXPECT_FALSE(f.Parse(p, c.n));
    EXPECT_TRUE(IsEmpty(p));
  }
}

TEST(VideoConfig, DamagedDescriptorsAreSkippedNotOverread) {
  {
    SCOPED_TRACE("a frame claiming 8 intervals with data for 2: its format is skipped");
    Fixture f;
    f.config[f.Find(0x07) + 25] = 8;
    ZvCamParsedConfig p{};
    ASSERT_TRUE(f.Parse(p));
    ASSERT_EQ(p.pStreaming[0].dwFormatCount, 1u);
    EXPECT_EQ(p.pStreaming[0].pFormats[0].bSubtype, 4);
    ZvCam_FreeParsedConfig(&p);
  }
  {
    SCOPED_TRACE("5 formats declared, 2 present");
    Fixture f;
    f.config[f.Find(0x01, 1) + 3] = 5;
    ZvCamParsedConfig p{};
    ASSERT_TRUE(f.Parse(p));
    EXPECT_EQ(p.pStreaming[0].dwFormatCount, 2u);
    ZvCam_FreeParsedConfig(&p);
  }
  {
    SCOPED_TRACE("an extension unit whose pins and bitmap run past its length");
    Fixture f;
    f.config[f.Find(0x06) + 21] = 200;
    ZvCamParsedConfig p{};
    ASSERT_TRUE(f.Parse(p));
    EXPECT_EQ(p.dwExtensionUnitCount, 1u);
    ZvCam_FreeParsedConfig(&p);
  }
  // A length byte of 0 anywhere, and the set cut short anywhere: whatever
  // is parsed, nothing is read outside the bytes (the sanitizer build).
  Fixture whole;
  for (size_t at = 0; at < whole.config.size(); ++at) {
    Fixture f;
    f.config[at] = 0;
    ZvCamParsedConfig p{};
    f.Parse(p);
    ZvCam_FreeParsedConfig(&p);
    f.config = Bytes(whole.config.begin(), whole.config.begin() + static_cast<long>(at));
    f.Parse(p);
    ZvCam_FreeParsedConfig(&p);
  }
}

TEST(VideoConfig, FreeIsSafeTwiceOnNullAndOnEmpty) {
  Fixture f;
  ZvCamParsedConfig p{};
  ASSERT_TRUE(f.Parse(p));
  ZvCam_FreeParsedConfig(&p);
  ZvCam_FreeParsedConfig(&p);
  EXPECT_EQ(p.pStreaming, nullptr);
  EXPECT_EQ(p.pExtensionUnits, nullptr);
  ZvCam_FreeParsedConfig(nullptr);
  ZvCamParsedConfig empty{};
  ZvCam_FreeParsedConfig(&empty);
  EXPECT_TRUE(IsEmpty(empty));
  ZvVideoFormat format{};
  ZvCam_FreeVideoFormat(&format);
  ZvCam_FreeVideoFormat(nullptr);
}

TEST(VideoConfig, SearchesAndTheCopyThatParsesAgain) {
  Fixture f;
  const BYTE* c = f.config.data();
  const auto n = static_cast<DWORD>(f.config.size());
  const int vs = ZvCam_FindInterface(c, n, 0, 14, 2, -1, 0);
  ASSERT_GT(vs, 0);
  EXPECT_EQ(c[vs + 2], sim::kVideoControlInterface + 1);
  EXPECT_EQ(ZvCam_FindInterface(c, n, 0, 14, 2, -1, 2), ZvCam_FindInterface(c, n, 0, -1, -1, c[vs + 2], 2));
  EXPECT_EQ(ZvCam_FindInterface(c, n, 0, 14, 2, -1, 3), -1);
  const int mjpeg = ZvCam_FindDescriptor(c, n, static_cast<DWORD>(vs), 0x24, 0x06);
  const int yuy2 = ZvCam_FindNextFormat(c, n, static_cast<DWORD>(mjpeg));
  ASSERT_GT(yuy2, mjpeg);
  EXPECT_EQ(c[yuy2 + 2], 0x04);
  EXPECT_EQ(ZvCam_FindNextFormat(c, n, static_cast<DWORD>(yuy2)), -1) << "the next interface ends the formats";
  EXPECT_EQ(ZvCam_FindFirstOfType(c, n, 0x02), 0);

  ZvCamDeviceInfo src = f.info, dst{};
  src.pConfigDescriptor = f.config.data();
  ASSERT_TRUE(ZvCam_CopyDeviceInfoReparse(&src, &dst, sim::kVideoControlInterface));
  EXPECT_NE(dst.pConfigDescriptor, src.pConfigDescriptor);
  EXPECT_EQ(dst.parsedConfig.dwStreamingCount, 1u);
  ZvCam_FreeParsedConfig(&dst.parsedConfig);
  ZvCam_FreeDeviceInfo(&dst);
}

}  // namespace
