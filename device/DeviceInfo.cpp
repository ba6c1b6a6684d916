// What the library reads from an opened device: descriptors, the maker's
// extension unit and the vendor identity.
#include <cstring>
#include <memory>
#include <new>

#include <tv/vendor_constants.h>

#include "device/DescriptorWalk.h"
#include "device/DeviceSetupText.h"
#include "device/ExtUnitPlain.h"
#include "device/ZvCamDevice.h"

namespace {

constexpr DWORD kConfigHeader = 9;
constexpr DWORD kIdentityAt = 24;
constexpr DWORD kProbeInfoBytes = 32;
constexpr BYTE kInterfaceDescriptor = 4;
constexpr BYTE kClassInterface = 0x24;
constexpr BYTE kExtensionUnitUac1 = 8;
constexpr BYTE kExtensionUnitUac2 = 9;

using zvcam::Le16;

}  // namespace

bool zvcam::HasIdentity(const BYTE* info) {
  return std::memcmp(info + kIdentityAt, tv::kVendorIdentity, sizeof tv::kVendorIdentity) == 0;
}

BYTE* zvcam::ReadConfiguration(ZvProxyToken token) {
  BYTE header[kConfigHeader] = {};
  if (!ZvProxy_GetConfigDescriptor(token, header, kConfigHeader)) return nullptr;
  const WORD total = Le16(header + 2);
  if (total < kConfigHeader) return nullptr;
  std::unique_ptr<BYTE[]> set(new (std::nothrow) BYTE[total]);
  if (!set || !ZvProxy_GetConfigDescriptor(token, set.get(), total)) return nullptr;
  return set.release();
}

bool zvcam::VendorStatusAnswers(ZvProxyToken token) {
  BYTE status = 0;
  return ZvProxy_GetVendorStatus(token, 0, &status) == 0;
}

void zvcam::ReplaceInfo(ZvCamDeviceContext* ctx, ZvCamDeviceInfo* info) {
  if (ctx->pInfo) {
    ZvCam_FreeParsedConfig(&ctx->pInfo->parsedConfig);
    ZvCam_FreeDeviceInfo(ctx->pInfo);
    delete ctx->pInfo;
  }
  ctx->pInfo = info;
}

// Leaves parsedConfig and the struct itself alone, so whoever discards the whole object must
// release those too, as ZvCam_ReadDeviceInfo does.
void ZvCam_FreeDeviceInfo(ZvCamDeviceInfo* info) {
  if (!info) return;
  delete[] info->pConfigDescriptor;
  info->pConfigDescriptor = nullptr;
}

int ZvCam_FindExtensionUnit(const BYTE* config, DWORD length) {
  // A descriptor is taken only when it lies wholly inside the set; a length
  // below 2 ends this walk.
  const zvcam::Descriptors d(config, length);
  DWORD at = 0;
  while (d.Whole(at) && d.Type(at) != kInterfaceDescriptor) at += d.Length(at);
  if (!d.Whole(at)) return -1;
  for (at += d.Length(at); d.Whole(at) && d.Type(at) == kClassInterface; at += d.Length(at)) {
    const BYTE* p = d.At(at);
    if (p[0] >= 6 && (p[2] == kExtensionUnitUac1 || p[2] == kExtensionUnitUac2) && Le16(p + 4) == tv::kMakerVendorId)
      return p[3];
  }
  return -1;
}

BOOL ZvCam_ReadDeviceInfo(ZvCamDeviceContext* ctx, BOOL force) {
  if (!ctx) return 0;
  if (ctx->pInfo && !force) return 1;
  auto info = std::make_unique<ZvCamDeviceInfo>();
  std::memset(info.get(), 0, sizeof(ZvCamDeviceInfo));
  const ZvProxyToken token = ctx->hZvProxyDev;
  if (!ZvProxy_GetDeviceDescriptor(token, info->deviceDescriptor)) return 0;
  info->pConfigDescriptor = zvcam::ReadConfiguration(token);
  if (!info->pConfigDescriptor) return 0;
  const int unit = ZvCam_FindExtensionUnit(info->pConfigDescriptor, Le16(info->pConfigDescriptor + 2));
  if (unit >= 0) {
    info->dwExtUnitId = static_cast<DWORD>(unit);
    info->bExtUnitPresent = 1;
    if (ZvProxy_ReadVendorInfo(token, 0, ZV_VENDOR_INFO_SIZE, info->vendorInfo) == 0 &&
        zvcam::HasIdentity(info->vendorInfo)) {
      info->bIdentitySeen = 1;
      info->bVendorReqSupported = 1;
    } else {
      info->bVendorReq6 = zvcam::VendorStatusAnswers(token) ? 1 : 0;
    }
  }
  zvcam::ReplaceInfo(ctx, info.release());
  return 1;
}

BOOL ZvCam_ProbeDevice(ZvCamDeviceContext* ctx, BOOL force) { return ZvCam_ReadDeviceInfo(ctx, force); }

BOOL ZvCam_ProbeCapabilities(ZvCamDeviceContext* ctx, DWORD* extUnitId, DWORD* vendorReq6, DWORD* identitySeen) {
  return zvcam::ProbeCapabilities(
      ctx, [](const BYTE* config, DWORD length, DWORD) { return ZvCam_FindExtensionUnit(config, length); }, extUnitId,
      vendorReq6, identitySeen);
}

BOOL zvcam::ProbeCapabilities(ZvCamDeviceContext* ctx, UnitFinder finder, DWORD* extUnitId, DWORD* vendorReq6,
                              DWORD* identitySeen) {
  if (!ctx) return 0;
  const ZvProxyToken token = ctx->hZvProxyDev;
  std::unique_ptr<BYTE[]> config(ReadConfiguration(token));
  if (!config) return 0;
  BOOL result = 0;
  DWORD identity = 0, vr6 = 0;
  BYTE info[kProbeInfoBytes] = {};
  if (ZvProxy_ReadVendorInfo(token, 0, kProbeInfoBytes, info) == 0 && HasIdentity(info)) {
    result = 1;
    identity = 1;
  } else {
    vr6 = VendorStatusAnswers(token) ? 1 : 0;
  }
  const int unit = finder(config.get(), Le16(config.get() + 2), ctx->dwInterface);
  if (unit >= 0 && ExtUnit_DevQualify(token.dwTokenA, token.dwTokenB, static_cast<BYTE>(unit),
                                      static_cast<BYTE>(ctx->dwInterface)))
    result = 1;
  if (extUnitId) *extUnitId = static_cast<DWORD>(unit);
  if (vendorReq6) *vendorReq6 = vr6;
  if (identitySeen) *identitySeen = identity;
  return result;
}

BOOL ZvCam_CopyDeviceInfo(const ZvCamDeviceInfo* src, ZvCamDeviceInfo* dst) {
  if (!src || !dst) return 0;
  if (src == dst) return 1;
  ZvCam_FreeDeviceInfo(dst);
  std::memcpy(dst->deviceDescriptor, src->deviceDescriptor, sizeof dst->deviceDescriptor);
  if (src->pConfigDescriptor) {
    const WORD total = Le16(src->pConfigDescriptor + 2);
    dst->pConfigDescriptor = new (std::nothrow) BYTE[total];
    if (!dst->pConfigDescriptor) return 0;
    std::memcpy(dst->pConfigDescriptor, src->pConfigDescriptor, total);
  }
  dst->bIdentitySeen = src->bIdentitySeen;
  dst->bExtUnitPresent = src->bExtUnitPresent;
  dst->bVendorReq6 = src->bVendorReq6;
  dst->bVendorReqSupported = src->bVendorReqSupported;
  dst->dwExtUnitId = src->dwExtUnitId;
  std::memcpy(dst->vendorInfo, src->vendorInfo, sizeof dst->vendorInfo);
  dst->bNoProxy = src->bNoProxy;
  dst->bNetwork = src->bNetwork;
  dst->bSpecialDevice = src->bSpecialDevice;
  dst->bSecondXuGuid = src->bSecondXuGuid;
  dst->wChipKind = src->wChipKind;
  return 1;
}
