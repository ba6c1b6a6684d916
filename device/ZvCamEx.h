// The extended device library: a start and end that also bring up the
// network layer, lists and opens that cover still-image and camera devices,
// contexts for devices reached without the proxy and for network cameras,
// the camera-aware device information, a same-place test that knows USB
// companion ports, the reset variants and single-device queries. No flow of
// the program calls them; they share the records of ZvCamDevice.h.
#pragma once
#include <win/setupapi.h>
#include <win/types.h>

#include "device/ZvCamDevice.h"

// Context kinds, told by the magic (ZV_CONTEXT_MAGIC: attached through the proxy).
#define ZV_CONTEXT_MAGIC_WOSD "WOSD"  // opened without the proxy
#define ZV_CONTEXT_MAGIC_ADFM "ADFM"  // opened without the proxy
#define ZV_CONTEXT_MAGIC_IPCD "IPCD"  // a network camera

// dwExClassKind.
#define ZV_EXCLASS_MEDIA 0
#define ZV_EXCLASS_CAMERA 1
#define ZV_EXCLASS_USB 2

// The network request and reply header (little-endian), then the payload.
#define ZV_NET_HEADER_SIZE 12
#define ZV_NET_COMMAND_INFO 15
#define ZV_NET_STAGING_SIZE 0x20200
#define ZV_NET_CONNECT_MS 3000
#define ZV_NET_RECEIVE_MS 3000

// The driver, the flat-protocol lock and sockets 2.2; 0 when sockets offer
// another version (then cleaned up again).
BOOL ZvCamEx_Init();
// Closes the network connection, cleans up sockets and closes the lock.
void ZvCamEx_Uninit();

// Opens as ZvCam_OpenDevice and ZvCam_OpenDeviceInstance with the extended
// class rules; index into the list of the given mode.
DWORD ZvCamEx_OpenDevice(ZvCamDeviceContext* ctx, DWORD index, DWORD mode);
DWORD ZvCamEx_OpenDeviceInstance(ZvCamDeviceContext* ctx, DEVINST devInst);
// The interface handle of the last extended open; null once that context is closed.
HANDLE ZvCamEx_GetCurrentHandle();
// A device without the proxy: magic ZV_CONTEXT_MAGIC_WOSD or _ADFM. Name,
// place and interface number only; nothing opened or attached.
DWORD ZvCamEx_OpenNoProxy(ZvCamDeviceContext* ctx, DEVINST devInst, const char* magic);
// As ZvCam_CloseDeviceInstance, and the parsed configuration too; a network
// context's connection is closed when it is the library's.
void ZvCamEx_CloseDeviceInstance(ZvCamDeviceContext* ctx);

// 0 connected (or only the context written); 1 a wrong address; -1 no connection.
int ZvCamEx_OpenNetCam(ZvCamDeviceContext* ctx, const char* address, BOOL reconnect, WORD port);
// Command 15 on the library's connection: 0 and the payload in buf, the
// reply's non-zero status, or 1 (payload larger than size, or any socket
// failure, which also closes the connection).
DWORD ZvCamEx_NetRequest(BYTE* buf, DWORD size, DWORD* received);
void ZvCamEx_CloseNetCam();

// By class kind: cameras the camera read, media and USB devices the read of
// ZvCam_ReadDeviceInfo; other kinds nothing (1).
BOOL ZvCamEx_ReadDeviceInfo(ZvCamDeviceContext* ctx, BOOL force);
// The maker's video extension unit on the control interface with that
// number: its unit id, or -1. secondGuid: set when the second GUID is there.
int ZvCamEx_FindVideoExtensionUnit(const BYTE* config, DWORD length, DWORD* secondGuid, DWORD interfaceNumber);
BOOL ZvCamEx_ProbeCapabilities(ZvCamDeviceContext* ctx, DWORD* extUnitId, DWORD* vendorReq6, DWORD* identitySeen);

// As ZvCam_IsSameLocation; paths that differ only in the port of their first
// "#USB(n)" are the same when either port is the old device's companion port.
BOOL ZvCamEx_IsSameLocation(const ZvCamDeviceContext* now, const ZvCamDeviceContext* old, DWORD resetMode,
                            DWORD resetCommand, BOOL chain);
// The companion port of the root-hub port the device hangs from, kept for
// the same-place test; 0 (and nothing kept) on any failure.
DWORD ZvCamEx_GetCompanionPort(const ZvCamDeviceContext* ctx, DEVINST devInst);
DWORD ZvCamEx_GetKeptCompanionPort();

// The reset-and-reopen variants: the ancestor entry 0 from the host-controller
// walk when asked, a reconnect wait in 1 s slices up to twice waitMs with the
// tree re-enumerated after each; the second also writes the chip's registers
// around the reset.
DWORD ZvCamEx_ResetAndReopen(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, LONG budgetMs, HANDLE hReconnect,
                             DWORD waitMs, BOOL fillAncestor);
DWORD ZvCamEx_ResetAndReopenWithRegisters(ZvCamDeviceContext* ctx, DWORD mode, DWORD cmd, LONG budgetMs,
                                          HANDLE hReconnect, DWORD waitMs, BOOL fillAncestor);

// Queries. PDO names: size first, 122 with the needed size in *ioSizeBytes when short.
DWORD ZvCamEx_GetSetElementPdoName(HDEVINFO set, SP_DEVINFO_DATA* element, WCHAR* buf, DWORD* ioSizeBytes);
DWORD ZvCamEx_GetDevInstPdoName(DEVINST devInst, WCHAR* buf, DWORD* ioSizeBytes);
// The same in the ANSI code page; sizes in bytes of narrow text, terminator included.
DWORD ZvCamEx_GetDevInstPdoNameA(DEVINST devInst, char* buf, DWORD* ioSizeBytes);
// The port address (SPDRP_ADDRESS): 0, or the error.
DWORD ZvCamEx_GetPortAddress(DEVINST devInst, DWORD* address);
DWORD ZvCamEx_GetPortAddressByte(DEVINST devInst, BYTE* address);
// Re-enumerates the whole device tree: 0, or the configuration manager's code.
DWORD ZvCamEx_ReenumerateTree();

// Probes on an open proxy context ("ZVCD", tokens, interface handle).
BOOL ZvCamEx_VendorRequest6Answers(const ZvCamDeviceContext* ctx);
BOOL ZvCamEx_VendorBlockHasIdentity(const ZvCamDeviceContext* ctx);
