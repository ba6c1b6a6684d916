// The ZelUpx proxy driver's interface: its name, I/O controls and the request
// record, and the transport over it (driver calls, URB builders, vendor
// requests). Everything goes through the driver handle and g_bWow64, which
// the driver installer sets when it opens the driver.
#pragma once
#include <win/errors.h>
#include <win/io.h>
#include <win/types.h>

#include <cstddef>

#include "device/proxy_installer.h"

#define ZELUPX_DRIVER_NAME L"ZelUpx"
#define ZELUPX_DEVICE_FORMAT L"\\\\.\\%s"

#define IOCTL_ZELUPX_RELEASE CTL_CODE(FILE_DEVICE_UNKNOWN, 0xB11, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_ZELUPX_SUBMIT_URB CTL_CODE(FILE_DEVICE_UNKNOWN, 0xB12, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_ZELUPX_ATTACH CTL_CODE(FILE_DEVICE_UNKNOWN, 0xB13, METHOD_BUFFERED, FILE_ANY_ACCESS)

// The driver handle (g_ZvProxy.hDevice) and the layout flag g_bWow64 are
// the installer's.

// The proxy token: both halves zero means not attached.
struct ZvProxyToken {
  DWORD dwTokenA;
  DWORD dwTokenB;
};

// The request record, 32-bit layout.
struct ZvProxyRequest32 {
  DWORD dwReserved0;
  DWORD hInterface;
  DWORD dwTokenA;
  DWORD dwTokenB;
  DWORD dwUrb;
  DWORD dwTimeout;
  DWORD dwAttachMode;
  DWORD dwReserved1;
};
static_assert(sizeof(ZvProxyRequest32) == 32);
static_assert(offsetof(ZvProxyRequest32, hInterface) == 4 && offsetof(ZvProxyRequest32, dwTokenA) == 8 &&
              offsetof(ZvProxyRequest32, dwTokenB) == 12 && offsetof(ZvProxyRequest32, dwUrb) == 16 &&
              offsetof(ZvProxyRequest32, dwTimeout) == 20 && offsetof(ZvProxyRequest32, dwAttachMode) == 24);

// The request record, WOW64 (64-bit kernel) layout.
struct ZvProxyRequest64 {
  ULONGLONG qwReserved0;
  ULONGLONG hInterface;
  DWORD dwTokenA;
  DWORD dwTokenB;
  ULONGLONG qwUrb;
  DWORD dwTimeout;
  DWORD dwAttachMode;
};
static_assert(sizeof(ZvProxyRequest64) == 40);
static_assert(offsetof(ZvProxyRequest64, hInterface) == 8 && offsetof(ZvProxyRequest64, dwTokenA) == 16 &&
              offsetof(ZvProxyRequest64, dwTokenB) == 20 && offsetof(ZvProxyRequest64, qwUrb) == 24 &&
              offsetof(ZvProxyRequest64, dwTimeout) == 32 && offsetof(ZvProxyRequest64, dwAttachMode) == 36);

// The record's fields before layout.
struct ZvProxyRequest {
  ULONGLONG hInterface;
  DWORD dwTokenA;
  DWORD dwTokenB;
  ULONGLONG qwUrb;
  DWORD dwTimeout;
  DWORD dwAttachMode;
};

// Writes the record zero-filled in the 40-byte (bWide) or 32-byte layout and
// returns its size; 0 when an address does not fit the 32-bit layout.
DWORD ZvProxy_EncodeRequest(const ZvProxyRequest& request, BOOL bWide, BYTE (&record)[sizeof(ZvProxyRequest64)]);
// The 40-byte layout serves a WOW64 process and any 64-bit build: the
// 32-bit layout cannot carry 64-bit addresses.
BOOL ZvProxy_UseWideLayout();

// URB kinds.
#define URB_FUNCTION_CONTROL_TRANSFER 0x0008
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_VENDOR_DEVICE 0x0017
#define URB_FUNCTION_CLASS_INTERFACE 0x001B
#define USBD_TRANSFER_DIRECTION_IN 0x00000001
#define USBD_DEFAULT_PIPE_TRANSFER 0x00000008
#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03

#define ZV_URB_SIZE_32 80
#define ZV_URB_SIZE_64 136

// The URB fields the library sets; Tail is the last 8 bytes (descriptor
// request fields, vendor/class request fields, or the setup packet).
struct ZvUrbFields {
  USHORT Function;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  ULONGLONG TransferBuffer;
  BYTE Tail[8];
};
// Writes the URB zero-filled in the 136-byte (bWide) or 80-byte layout and
// returns its size; 0 when the buffer address does not fit the 32-bit layout.
DWORD ZvProxy_EncodeUrb(const ZvUrbFields& fields, BOOL bWide, BYTE (&urb)[ZV_URB_SIZE_64]);
// Status and TransferBufferLength as the USB stack left them.
void ZvProxy_DecodeUrbResult(const BYTE* urb, BOOL bWide, ULONG& status, ULONG& transferred);

// Driver calls: 1 on success, else 0 with the last error set.
BOOL ZvProxy_Attach(DWORD dwAttachMode, HANDLE hInterface, ZvProxyToken* pToken);
BOOL ZvProxy_Release(DWORD dwTokenA, DWORD dwTokenB);
BOOL ZvProxy_SubmitUrb(DWORD dwTokenA, DWORD dwTokenB, PVOID pUrb, DWORD dwTimeout);

// URB builders: 1 when the submit succeeded, the URB status is 0 and the
// length test passed; else 0 with a non-zero last error.
BOOL ZvProxy_GetDeviceDescriptor(ZvProxyToken token, BYTE* pBuffer /* 18 bytes */);
BOOL ZvProxy_GetConfigDescriptor(ZvProxyToken token, BYTE* pBuffer, DWORD dwLength);
BOOL ZvProxy_GetStringDescriptor(ZvProxyToken token, BYTE* pBuffer, DWORD dwLength, BYTE byIndex, WORD wLangId);
BOOL ZvProxy_ControlTransfer(ZvProxyToken token, BYTE bmRequestType, BYTE bRequest, WORD wValue, WORD wIndex,
                             WORD wLength, BYTE* pBuffer, DWORD dwBufferLength, DWORD* pdwTransferred,
                             DWORD dwTimeout);
BOOL ZvProxy_VendorRequest(ZvProxyToken token, BYTE byRequestType, BYTE bRequest, WORD wValue, WORD wIndex,
                           BYTE* pBuffer, DWORD dwLength, DWORD dwTransferFlags, DWORD* pdwTransferred,
                           DWORD dwTimeout);
BOOL ZvProxy_ClassInterfaceRequest(ZvProxyToken token, BYTE bmRequestType, BYTE bRequest, BYTE bySelector,
                                   BYTE byUnitId, BYTE byInterface, BYTE* pBuffer, DWORD dwLength, DWORD dwDirection,
                                   DWORD* pdwTransferred, DWORD dwTimeout);

// Vendor-request operations: 0 on success, else a non-zero code.
#define ZV_VENDOR_TIMEOUT 5000
#define ZV_VENDOR_MAX_DATA 4096
DWORD ZvProxy_GetVendorStatus(ZvProxyToken token, WORD wValue, BYTE* pStatus);
DWORD ZvProxy_VendorReset(ZvProxyToken token, WORD wValue, WORD wIndex);
DWORD ZvProxy_VendorCmd2(ZvProxyToken token, WORD wValue);
DWORD ZvProxy_VendorCmd3(ZvProxyToken token, WORD wValue);
DWORD ZvProxy_VendorWrite4(ZvProxyToken token, WORD wValue, WORD wIndex, DWORD dwLength, const BYTE* pBuffer);
DWORD ZvProxy_VendorRead5(ZvProxyToken token, WORD wValue, WORD wIndex, DWORD dwLength, BYTE* pBuffer);
DWORD ZvProxy_ResetDeviceV2(ZvProxyToken token, WORD wValue, DWORD dwKind);
DWORD ZvProxy_ReadVendorInfo(ZvProxyToken token, DWORD dwFirstPiece, DWORD dwLength, BYTE* pBuffer);
DWORD ZvProxy_ReadMem(ZvProxyToken token, WORD wAddress, WORD wLength, BYTE* pBuffer);
DWORD ZvProxy_WriteMem(ZvProxyToken token, WORD wAddress, WORD wLength, const BYTE* pBuffer);
