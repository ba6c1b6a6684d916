#include "device/CamDev.h"

#include <win/console.h>
#include <win/sync.h>

#include <cstring>

#include "device/ExtUnit.h"
#include "device/ZvCamEx.h"
#include "device/VendorRequest.h"

namespace {

// Reads through ctx without a check, so the caller tests for null first.
bool HasMagic(const ZvCamDeviceContext* ctx) { return std::memcmp(ctx->magic, ZV_CONTEXT_MAGIC, 4) == 0; }

// The cache owns its own copies of the buffers.
void ReleaseCache(ZvCamDeviceInfo* cache) {
  ZvCam_FreeParsedConfig(&cache->parsedConfig);
  ZvCam_FreeDeviceInfo(cache);
  // Zeroing makes a repeated release harmless and gives ZvCam_CopyDeviceInfo an empty target in
  // CopyToCache.
  std::memset(cache, 0, sizeof *cache);
}

}  // namespace

CReconnectEvent::CReconnectEvent() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
CReconnectEvent::~CReconnectEvent() {
  if (m_hEvent) CloseHandle(m_hEvent);
}
void CReconnectEvent::Set() const {
  if (m_hEvent) SetEvent(m_hEvent);
}

CCamDev::CCamDev(const ZvCamDeviceContext* src) {
  std::memset(&m_ctx, 0, sizeof m_ctx);
  std::memset(&m_cache, 0, sizeof m_cache);
  // Nothing but the instance number is taken from src: the object gets its own handle and token,
  // and the source's owner still closes its own. Without the magic m_bOpened stays false.
  if (src && src->devInst && HasMagic(src)) m_bOpened = ZvCam_OpenDeviceInstance(&m_ctx, src->devInst) == 0;
  if (src && src->pInfo) {
    // Information the source already has is copied rather than read from the device again. The
    // copy is allocated with new because ZvCam_CloseDeviceInstance deletes it.
    m_ctx.pInfo = new ZvCamDeviceInfo{};
    if (ZvCam_CopyDeviceInfo(src->pInfo, m_ctx.pInfo)) CopyToCache();
    return;
  }
  if (ZvCam_ProbeDevice(&m_ctx, TRUE)) CopyToCache();
}

CCamDev::~CCamDev() {
  // Frees the context's information as well as its handles; the cache holds separate buffers and
  // is released on its own.
  ZvCam_CloseDeviceInstance(&m_ctx);
  ReleaseCache(&m_cache);
}

void CCamDev::CopyToCache() {
  ReleaseCache(&m_cache);
  if (m_ctx.pInfo) ZvCam_CopyDeviceInfo(m_ctx.pInfo, &m_cache);
}

ZvCamDeviceInfo* CCamDev::GetDeviceInfo(BOOL refresh) {
  // The result points at m_cache itself, so the address stays the same for the life of the object
  // while a later refresh replaces the contents and frees the old buffers. When the probe fails
  // the caller gets null and the cache keeps what it had.
  if (m_ctx.pInfo && !refresh) return &m_cache;
  if (!ZvCam_ProbeDevice(&m_ctx, refresh)) return nullptr;
  CopyToCache();
  return &m_cache;
}

DWORD CCamDev::GetStringDescriptor(BYTE* buf, DWORD len, BYTE index, WORD langId) {
  if (ZvProxy_GetStringDescriptor(m_ctx.hZvProxyDev, buf, len, index, langId)) return 0;
  // A failure that left no last error still has to return nonzero, since 0 means success here.
  const DWORD e = GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_GEN_FAILURE);
  WinPrintf(L"GetStringDescriptor failed %d\n", e);
  return e;
}

// --- CZelCam -------------------------------------------------------------

CZelCam::CZelCam(const ZvCamDeviceContext* src) : CCamDev(src), m_reconnect(std::make_shared<CReconnectEvent>()) {
  // The base constructor has filled the cache by now, and the capability flags in it decide which
  // carriers exist.
  CreateCarriers();
}

CZelCam::~CZelCam() {
  // The carriers hold the address of m_ctx, so they go before the base destructor closes that
  // context. The event itself lives on while another shared_ptr holds it.
  m_xu.reset();
  m_vr.reset();
  m_reconnect.reset();
}

void CZelCam::CreateCarriers() {
  if (m_cache.bExtUnitPresent) m_xu = std::make_unique<CExtUnit>(&m_ctx, m_cache.dwExtUnitId);
  if (m_cache.bVendorReqSupported) m_vr = std::make_unique<CVendorRequestV2>(&m_ctx);
}

CVendorCmdCommon* CZelCam::GetVendorCmd() {
  if (!m_ctx.pInfo && !GetDeviceInfo(FALSE)) return nullptr;
  // The vendor-request carrier is preferred when a device has both; the extension unit is the
  // second choice.
  if (m_cache.bVendorReqSupported && m_vr) return m_vr.get();
  if (m_cache.bExtUnitPresent) return m_xu.get();
  return nullptr;
}

CExtUnit* CZelCam::GetExtUnit() { return m_cache.bExtUnitPresent ? m_xu.get() : nullptr; }

CVendorRequestV2* CZelCam::GetVendorRequest(BOOL create) {
  // Without create the capability flag decides. With create the carrier is made whatever the flag
  // says, and kept for later calls.
  if (!create) return m_cache.bVendorReqSupported ? m_vr.get() : nullptr;
  if (!m_vr) m_vr = std::make_unique<CVendorRequestV2>(&m_ctx);
  return m_vr.get();
}

// After a reopen the context has no information yet: reading it brings the
// new device's capabilities, and the carriers follow them.
BOOL CZelCam::RecreateVendorCmd() {
  if (!m_ctx.pInfo && !GetDeviceInfo(FALSE)) return FALSE;
  m_xu.reset();
  m_vr.reset();
  CreateCarriers();
  return TRUE;
}

void CZelCam::SignalReconnect() { m_reconnect->Set(); }

// --- factory and open ----------------------------------------------------

namespace {

struct DeviceKind {
  bool (*probe)(const ZvCamDeviceInfo& info);
  CCamDev* (*create)(ZvCamDeviceContext* ctx);
};
// The first entry whose probe accepts the information creates the object, so a more specific kind
// has to stand before a general one.
const DeviceKind kDeviceKinds[] = {
    {[](const ZvCamDeviceInfo& info) { return info.bIdentitySeen != 0; },
     [](ZvCamDeviceContext* ctx) -> CCamDev* { return new CZelCam(ctx); }},
};

constexpr WORD kOpenMarkAddress = 0xC3BA;

}  // namespace

CCamDev* ZvCam_CreateDeviceObject(ZvCamDeviceContext* ctx) {
  // The probe runs without a forced refresh and leaves the information in ctx, which the new
  // object then copies. The caller keeps ownership of ctx.
  if (!ctx || !ZvCam_ProbeDevice(ctx, FALSE) || !ctx->pInfo) return nullptr;
  CCamDev* obj = nullptr;
  if (!ctx->pInfo->bIdentitySeen) {
    obj = new CCamDev(ctx);
  } else {
    for (const DeviceKind& k : kDeviceKinds)
      if (k.probe(*ctx->pInfo)) {
        obj = k.create(ctx);
        break;
      }
  }
  // An object over a context it could not open would fail every request.
  if (obj && !obj->IsOpen()) {
    delete obj;
    return nullptr;
  }
  return obj;
}

DWORD ZvCam_OpenDeviceObject(DWORD devInst, CCamDev** out) {
  *out = nullptr;
  ZvCamDeviceContext tmp;
  std::memset(&tmp, 0, sizeof tmp);
  if (DWORD e = ZvCam_OpenDeviceInstance(&tmp, devInst)) return e;
  // The maker's ROM expects this mark at every open; other devices stall it.
  const BYTE zero = 0;
  CVendorRequestV2(&tmp).WriteMem(kOpenMarkAddress, 1, &zero, nullptr, nullptr);
  CCamDev* obj = ZvCam_CreateDeviceObject(&tmp);
  ZvCam_CloseDeviceInstance(&tmp);
  if (!obj) return static_cast<DWORD>(E_FAIL);
  *out = obj;
  return 0;
}

HDEVINFO ZvCam_GetInstanceSet(const WCHAR* instanceId) {
  // The call can return a valid set and still leave an error code, so the old code is cleared
  // first to keep a stale one from being taken for this call's.
  SetLastError(0);
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, instanceId, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
  const DWORD e = GetLastError();
  if (set != INVALID_HANDLE_VALUE && (e == 0 || e == ERROR_NOT_ALL_ASSIGNED)) return set;
  if (set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  // Restored after the set is destroyed, because that call may overwrite the code the caller
  // reads.
  SetLastError(e);
  return INVALID_HANDLE_VALUE;
}

DWORD ZvCamEx_GetSetElementPdoName(HDEVINFO set, SP_DEVINFO_DATA* d, WCHAR* buf, DWORD* ioSizeBytes) {
  if (!set || set == INVALID_HANDLE_VALUE || !d || !ioSizeBytes) return ERROR_INVALID_PARAMETER;
  DWORD needed = 0, type = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, d, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, &type, nullptr, 0, &needed) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    const DWORD e = GetLastError();
    WinPrintf(L"SetupDiGetDeviceRegistryProperty error %d\n", e);
    return e;
  }
  if (needed > *ioSizeBytes || !buf) {
    *ioSizeBytes = needed;
    return ERROR_INSUFFICIENT_BUFFER;
  }
  if (!SetupDiGetDeviceRegistryPropertyW(set, d, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, &type, reinterpret_cast<BYTE*>(buf),
                                         *ioSizeBytes, &needed)) {
    const DWORD e = GetLastError();
    WinPrintf(L"GetDevInstPdoName::SetupDiGetDeviceRegistryProperty_2nd error %d\n", e);
    return e;
  }
  return 0;
}

DWORD GetDevInstPdoName(DWORD devInst, WCHAR* buf, DWORD* ioSizeBytes) {
  WCHAR id[MAX_DEVICE_ID_LEN] = {};
  if (CM_Get_Device_IDW(devInst, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return ERROR_INVALID_PARAMETER;
  HDEVINFO set = ZvCam_GetInstanceSet(id);
  if (set == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_GEN_FAILURE);
  SP_DEVINFO_DATA d{};
  d.cbSize = sizeof d;
  // An empty set: nothing to report.
  const DWORD result = SetupDiEnumDeviceInfo(set, 0, &d) ? ZvCamEx_GetSetElementPdoName(set, &d, buf, ioSizeBytes) : 0;
  SetupDiDestroyDeviceInfoList(set);
  return result;
}
