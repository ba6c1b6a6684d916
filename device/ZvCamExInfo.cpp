// The extended device information: the camera read, the video extension-unit
// finder and the capability probe by class kind.
#include <tv/vendor_constants.h>

#include <cstring>
#include <memory>

#include "device/DescriptorWalk.h"
#include "device/DeviceSetupText.h"
#include "device/ExtUnitPlain.h"
#include "device/ZvCamEx.h"

namespace {

constexpr BYTE kClassInterface = 0x24, kExtensionUnit = 6, kVideoClass = 14, kControlSubclass = 1;
constexpr DWORD kGuidAt = 4, kNumControlsAt = 20, kNrInPinsAt = 21;
constexpr DWORD kIdentityPiece = 3, kPieceBytes = 8;
constexpr DWORD kSelectorAt = 6;
constexpr WORD kChipIdAddress = 0xFE21;
constexpr DWORD kNetReplyChars = 64;

bool MagicIs(const ZvCamDeviceContext* ctx, const char* magic) { return std::memcmp(ctx->magic, magic, 4) == 0; }

// The camera's reply: hexadecimal text of the chip kind, bounded and
// terminated here whatever the peer sent.
WORD NetChipKind() {
  BYTE text[kNetReplyChars + 1] = {};
  DWORD n = 0;
  if (ZvCamEx_NetRequest(text, kNetReplyChars, &n) != 0) return tv::kNetCameraChipKindDefault;
  text[n] = 0;
  const char* p = reinterpret_cast<const char*>(text);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  DWORD v = 0;
  int digits = 0;
  for (; *p; ++p, ++digits) {
    const char c = *p;
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<DWORD>(d);
    if (v > 0xFFFF) return tv::kNetCameraChipKindDefault;
  }
  return digits ? static_cast<WORD>(v) : tv::kNetCameraChipKindDefault;
}

// Bytes 6-7 of the vendor block choose the kind; one selector asks the chip first.
WORD CameraChipKind(const ZvCamDeviceInfo& info, ZvProxyToken token, BYTE unit, BYTE iface) {
  const WORD selector = zvcam::Le16(info.vendorInfo + kSelectorAt);
  if (selector == tv::kCameraSelectorPlain) return tv::kCameraChipKindPlain;
  if (selector != tv::kCameraSelectorById) return 0;
  BYTE id[1] = {0xFF};
  const bool read = info.bVendorReqSupported
                        ? ZvProxy_ReadMem(token, kChipIdAddress, 1, id) == 0
                        : ExtUnit_ReadMem(token.dwTokenA, token.dwTokenB, unit, iface, kChipIdAddress, 1, id) != 0;
  return read && (id[0] & 0xF0) == tv::kCameraChipId.reg1 ? tv::kCameraChipKindById : 0;
}

BOOL ReadProxyCamera(ZvCamDeviceContext* ctx, ZvCamDeviceInfo& info) {
  const ZvProxyToken token = ctx->hZvProxyDev;
  if (!ZvProxy_GetDeviceDescriptor(token, info.deviceDescriptor)) return 0;
  info.pConfigDescriptor = zvcam::ReadConfiguration(token);
  if (!info.pConfigDescriptor) return 0;
  const DWORD length = zvcam::Le16(info.pConfigDescriptor + 2);
  if (!ZvCam_ParseVideoConfig(&info, info.pConfigDescriptor, length, &info.parsedConfig, ctx->dwInterface)) return 0;
  const int unit = ZvCamEx_FindVideoExtensionUnit(info.pConfigDescriptor, length, &info.bSecondXuGuid, ctx->dwInterface);
  if (unit < 0) {
    if (StrStrIW(zvcam::InstanceId(ctx->devInst).c_str(), tv::kSpecialCameraId)) {
      info.bSpecialDevice = 1;
      info.wChipKind = tv::kSpecialCameraChipKind;
    }
    return 1;
  }
  const BYTE id = static_cast<BYTE>(unit), iface = static_cast<BYTE>(ctx->dwInterface);
  BYTE piece[kPieceBytes] = {};
  if (ZvProxy_ReadVendorInfo(token, kIdentityPiece, kPieceBytes, piece) == 0 &&
      std::memcmp(piece, tv::kVendorIdentity, sizeof piece) == 0 &&
      ZvProxy_ReadVendorInfo(token, 0, ZV_VENDOR_INFO_SIZE, info.vendorInfo) == 0) {
    info.bIdentitySeen = 1;
    info.bVendorReqSupported = 1;
  } else {
    info.bVendorReq6 = zvcam::VendorStatusAnswers(token) ? 1 : 0;
  }
  if (ExtUnit_DevQualify(token.dwTokenA, token.dwTokenB, id, iface)) {
    info.bExtUnitPresent = 1;
    info.dwExtUnitId = id;
    if (!info.bVendorReqSupported)
      ExtUnit_GetDevStatus(token.dwTokenA, token.dwTokenB, id, iface, 0, ZV_VENDOR_INFO_SIZE, info.vendorInfo);
  }
  info.wChipKind = CameraChipKind(info, token, id, iface);
  return 1;
}

BOOL ReadCamera(ZvCamDeviceContext* ctx, BOOL force) {
  if (ctx->pInfo && !force) return 1;
  auto info = std::make_unique<ZvCamDeviceInfo>();
  std::memset(info.get(), 0, sizeof(ZvCamDeviceInfo));
  if (MagicIs(ctx, ZV_CONTEXT_MAGIC_IPCD)) {
    info->bIdentitySeen = 1;
    info->bNetwork = 1;
    info->wChipKind = NetChipKind();
  } else if (MagicIs(ctx, ZV_CONTEXT_MAGIC_WOSD) || MagicIs(ctx, ZV_CONTEXT_MAGIC_ADFM)) {
    info->bNoProxy = 1;
    info->bExtUnitPresent = MagicIs(ctx, ZV_CONTEXT_MAGIC_WOSD) ? 2 : 3;
  } else if (!ReadProxyCamera(ctx, *info)) {
    ZvCam_FreeParsedConfig(&info->parsedConfig);
    ZvCam_FreeDeviceInfo(info.get());
    return 0;
  }
  zvcam::ReplaceInfo(ctx, info.release());
  return 1;
}

}  // namespace

int ZvCamEx_FindVideoExtensionUnit(const BYTE* config, DWORD length, DWORD* secondGuid, DWORD n) {
  const int vc = ZvCam_FindInterface(config, length, 0, kVideoClass, kControlSubclass, static_cast<int>(n), 0);
  if (vc < 0) return -1;
  const zvcam::Descriptors d(config, length);
  int taken = -1;
  d.Find(d.Next(static_cast<DWORD>(vc)), [&](DWORD at) {
    if (d.Type(at) != kClassInterface) return true;
    const BYTE* p = d.At(at);
    if (d.Subtype(at) != kExtensionUnit || p[0] < kGuidAt + 16) return false;
    if (std::memcmp(p + kGuidAt, tv::kVideoXuGuid1, 16) == 0) taken = static_cast<int>(at);
    if (std::memcmp(p + kGuidAt, tv::kVideoXuGuid2, 16) == 0 && secondGuid) *secondGuid = 1;
    return false;
  });
  if (taken < 0) return -1;
  const BYTE* p = d.At(static_cast<DWORD>(taken));
  const DWORD len = p[0];
  if (len < kNrInPinsAt + 2) return -1;
  const DWORD pins = p[kNrInPinsAt];
  if (len < 23 + pins) return -1;
  const DWORD size = p[22 + pins];
  if (p[kNumControlsAt] < 2 || size < 2 || len < 23 + pins + size) return -1;
  const BYTE second = p[23 + pins + 1];
  return (second & 0x06) == 0x06 ? p[3] : -1;
}

BOOL ZvCamEx_ReadDeviceInfo(ZvCamDeviceContext* ctx, BOOL force) {
  if (!ctx) return 0;
  switch (ctx->dwExClassKind) {
    case ZV_EXCLASS_CAMERA: return ReadCamera(ctx, force);
    case ZV_EXCLASS_MEDIA:
    case ZV_EXCLASS_USB: return ZvCam_ReadDeviceInfo(ctx, force);
    default: return 1;
  }
}

BOOL ZvCamEx_ProbeCapabilities(ZvCamDeviceContext* ctx, DWORD* extUnitId, DWORD* vendorReq6, DWORD* identitySeen) {
  if (ctx && ctx->dwExClassKind == ZV_EXCLASS_CAMERA)
    return zvcam::ProbeCapabilities(
        ctx, [](const BYTE* c, DWORD l, DWORD n) { return ZvCamEx_FindVideoExtensionUnit(c, l, nullptr, n); },
        extUnitId, vendorReq6, identitySeen);
  return ZvCam_ProbeCapabilities(ctx, extUnitId, vendorReq6, identitySeen);
}

BOOL ZvCamEx_VendorBlockHasIdentity(const ZvCamDeviceContext* ctx) {
  BYTE block[ZV_VENDOR_INFO_SIZE] = {};
  return ZvCam_IsOpenContext(ctx) && ZvProxy_ReadVendorInfo(ctx->hZvProxyDev, 0, ZV_VENDOR_INFO_SIZE, block) == 0 &&
         zvcam::HasIdentity(block);
}
