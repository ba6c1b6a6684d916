// Finding, opening and identifying the USB audio and camera devices: the
// device list, the device context attached to the proxy driver, the device
// information read from it, and whether a device found after a reset sits
// where the old one was.
#pragma once
#include <win/cfgmgr.h>
#include <win/setupapi.h>
#include <win/types.h>

#include "device/ZvVideoConfig.h"
#include "device/proxy_driver.h"

#define ZV_NAME_CHARS 260
#define ZV_MAX_ANCESTORS 32
#define ZV_VENDOR_INFO_SIZE 96

struct ZvCamDeviceListEntry {
  DEVINST devInst;
  WCHAR szName[ZV_NAME_CHARS];
  WCHAR szIdPrefix[ZV_NAME_CHARS];  // instance id before the first "&MI_"
  WCHAR szLocation[ZV_NAME_CHARS];
};


struct ZvCamDeviceInfo {
  BYTE deviceDescriptor[18];
  BYTE* pConfigDescriptor;  // wTotalLength bytes, owned
  ZvCamParsedConfig parsedConfig;  // filled only by the extended library's camera read
  DWORD bIdentitySeen;
  DWORD bExtUnitPresent;
  DWORD bVendorReq6;
  DWORD bVendorReqSupported;
  DWORD dwExtUnitId;
  BYTE vendorInfo[ZV_VENDOR_INFO_SIZE];  // bytes 24..31: the vendor identity
  // Set only by the extended library.
  DWORD bNoProxy;
  DWORD bNetwork;
  DWORD bSpecialDevice;
  DWORD bSecondXuGuid;  // the device also carries the maker's second video unit
  WORD wChipKind;
};

#define ZV_CONTEXT_MAGIC "ZVCD"

struct ZvCamDeviceContext {
  char magic[4];
  ZvProxyToken hZvProxyDev;
  DEVINST devInst;
  HANDLE hInterface;
  DWORD dwHubGeneration;
  WCHAR szName[ZV_NAME_CHARS];
  DWORD dwClassKind;  // 1: setup class "USB...", else 0 (media)
  DWORD ancestors[ZV_MAX_ANCESTORS];
  WCHAR szLocation[ZV_NAME_CHARS];
  DWORD dwInterface;
  DWORD dwAncestorCount;
  ZvCamDeviceInfo* pInfo;
  // The extended library's: its class kind (0 media, 1 still image or
  // camera, 2 USB) and a network camera's address and connection.
  DWORD dwExClassKind;
  char szNetAddress[ZV_NAME_CHARS];
  UINT_PTR hNetSocket;
  DWORD dwNetConnection;  // which of the library's connections the socket was
};

// Set by the library start: places are location paths, not port addresses.
extern BOOL g_bVistaOrLater;

DWORD ZvCam_GetDeviceList(ZvCamDeviceListEntry** list, DWORD* count);
void ZvCam_FreeDeviceList(ZvCamDeviceListEntry* list);
DWORD ZvCam_OpenDevice(ZvCamDeviceContext* ctx, DWORD index);
DWORD ZvCam_OpenDeviceInstance(ZvCamDeviceContext* ctx, DEVINST devInst);
void ZvCam_CloseDeviceInstance(ZvCamDeviceContext* ctx);
// Magic "ZVCD", a token, an interface handle.
BOOL ZvCam_IsOpenContext(const ZvCamDeviceContext* ctx);
BOOL ZvCam_ReadDeviceInfo(ZvCamDeviceContext* ctx, BOOL force);
BOOL ZvCam_ProbeDevice(ZvCamDeviceContext* ctx, BOOL force);
BOOL ZvCam_ProbeCapabilities(ZvCamDeviceContext* ctx, DWORD* extUnitId, DWORD* vendorReq6, DWORD* identitySeen);
// bytes: the set as read, wTotalLength from its header, at most length bytes.
int ZvCam_FindExtensionUnit(const BYTE* config, DWORD length);
BOOL ZvCam_CopyDeviceInfo(const ZvCamDeviceInfo* src, ZvCamDeviceInfo* dst);
void ZvCam_FreeDeviceInfo(ZvCamDeviceInfo* info);
BOOL ZvCam_IsSameLocation(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, DWORD resetMode,
                          DWORD resetCommand, BOOL chain);
DWORD ZvCam_OpenDeviceInterface(DEVINST devInst, const GUID* interfaceClass, HANDLE* handle);

// Mode 0: the media list above; mode 1: still-image devices, then cameras.
DWORD ZvCamEx_GetDeviceList(ZvCamDeviceListEntry** list, DWORD* count, DWORD mode);
