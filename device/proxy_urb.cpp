// URBs in the kernel's pointer width and the builders that submit them.
#include "device/proxy_driver.h"

#include <cstring>

namespace {

// The published control-request URBs, 32-bit kernel.
struct ZvUrb32 {
  // Size of the whole URB in its own layout, not of the data it moves.
  USHORT Length;
  USHORT Function;
  ULONG Status;
  // Handles and pointers have fixed integer types, because the layout must follow the kernel and
  // not the process that compiles this struct.
  ULONG UsbdDeviceHandle;
  ULONG UsbdFlags;
  ULONG PipeHandle;
  ULONG TransferFlags;
  // Holds the buffer size on submit and the moved length afterwards, which is where
  // ZvProxy_DecodeUrbResult reads it.
  ULONG TransferBufferLength;
  ULONG TransferBuffer;
  ULONG TransferBufferMDL;
  ULONG UrbLink;
  ULONG hca[8];
  // Its meaning depends on Function: a control transfer puts the whole eight-byte setup packet
  // here, the other builders fill only some of the bytes.
  BYTE Tail[8];
};
// The eight 4-byte hca entries run from 40 to 72, and the 8-byte Tail ends the struct at 80. A
// changed field type breaks the build here instead of sending a shifted URB.
static_assert(sizeof(ZvUrb32) == ZV_URB_SIZE_32);
static_assert(offsetof(ZvUrb32, PipeHandle) == 16 && offsetof(ZvUrb32, TransferFlags) == 20 &&
              offsetof(ZvUrb32, TransferBufferLength) == 24 && offsetof(ZvUrb32, TransferBuffer) == 28 &&
              offsetof(ZvUrb32, TransferBufferMDL) == 32 && offsetof(ZvUrb32, UrbLink) == 36 &&
              offsetof(ZvUrb32, Tail) == 72);

// 64-bit kernel.
struct ZvUrb64 {
  USHORT Length;
  USHORT Function;
  ULONG Status;
  ULONGLONG UsbdDeviceHandle;
  ULONG UsbdFlags;
  // Spells out the gap at 20 to 23 that puts the 8-byte PipeHandle at 24, so that it is zeroed
  // with the other fields.
  ULONG Padding;
  ULONGLONG PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  ULONGLONG TransferBuffer;
  ULONGLONG TransferBufferMDL;
  ULONGLONG UrbLink;
  ULONGLONG hca[8];
  BYTE Tail[8];
};
// Here hca runs from 64 to 128 and Tail ends the struct at 136.
static_assert(sizeof(ZvUrb64) == ZV_URB_SIZE_64);
static_assert(offsetof(ZvUrb64, PipeHandle) == 24 && offsetof(ZvUrb64, TransferFlags) == 32 &&
              offsetof(ZvUrb64, TransferBufferLength) == 36 && offsetof(ZvUrb64, TransferBuffer) == 40 &&
              offsetof(ZvUrb64, TransferBufferMDL) == 48 && offsetof(ZvUrb64, UrbLink) == 56 &&
              offsetof(ZvUrb64, Tail) == 128);

ULONGLONG Address(const void* p) { return static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(p)); }

// USB sends words low byte first, whatever the host does: 0x0409 is stored as 09 04.
void Put16(BYTE* p, WORD v) {
  p[0] = LOBYTE(v);
  p[1] = HIBYTE(v);
}

// Submits one URB; on a submit that succeeded, *pTransferred gets the moved
// length. A non-zero URB status becomes ERROR_GEN_FAILURE, so no failure can
// be read back as success.
BOOL Run(ZvProxyToken token, ZvUrbFields& f, DWORD dwTimeout, DWORD* pTransferred) {
  if (pTransferred) *pTransferred = 0;
  // Large enough for either layout, and aligned for the 8-byte fields of the wide one.
  alignas(8) BYTE urb[ZV_URB_SIZE_64];
  const BOOL wide = ZvProxy_UseWideLayout();
  if (!ZvProxy_EncodeUrb(f, wide, urb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A failed submit keeps the last error set by ZvProxy_SubmitUrb, and *pTransferred stays 0.
  if (!ZvProxy_SubmitUrb(token.dwTokenA, token.dwTokenB, urb, dwTimeout)) return FALSE;
  ULONG status = 0, moved = 0;
  ZvProxy_DecodeUrbResult(urb, wide, status, moved);
  // Stored before the status is tested, so a caller can still see how much was moved when the URB
  // itself failed.
  if (pTransferred) *pTransferred = moved;
  if (status != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}

// Bytes 2 and 3 of Tail form the setup packet's value, with the index in the low byte and the type
// in the high one. String 2 in language 0x0409 gives the Tail 00 00 02 03 09 04 00 00.
BOOL Descriptor(ZvProxyToken token, BYTE type, BYTE index, WORD langId, BYTE* buffer, DWORD length, DWORD* moved) {
  ZvUrbFields f{};
  f.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
  f.TransferBufferLength = length;
  f.TransferBuffer = Address(buffer);
  f.Tail[2] = index;
  f.Tail[3] = type;
  Put16(f.Tail + 4, langId);
  return Run(token, f, ZV_VENDOR_TIMEOUT, moved);
}

// Turns a transfer that succeeded with an unexpected length into a failure with a last error of
// its own.
BOOL LengthIs(DWORD moved, DWORD expected) {
  if (moved == expected) return TRUE;
  SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

}  // namespace

// Returns the number of bytes used, 136 or 80, or 0 when the buffer address does not fit a 32-bit
// kernel. The array is cleared first, so the bytes behind a narrow URB are zero, and handles and
// links stay 0 in both layouts.
DWORD ZvProxy_EncodeUrb(const ZvUrbFields& f, BOOL bWide, BYTE (&urb)[ZV_URB_SIZE_64]) {
  std::memset(urb, 0, sizeof urb);
  if (bWide) {
    ZvUrb64 u{};
    u.Length = ZV_URB_SIZE_64;
    u.Function = f.Function;
    u.TransferFlags = f.TransferFlags;
    u.TransferBufferLength = f.TransferBufferLength;
    u.TransferBuffer = f.TransferBuffer;
    std::memcpy(u.Tail, f.Tail, sizeof u.Tail);
    std::memcpy(urb, &u, sizeof u);
    return sizeof u;
  }
  if (f.TransferBuffer > 0xFFFFFFFFull) return 0;
  ZvUrb32 u{};
  u.Length = ZV_URB_SIZE_32;
  u.Function = f.Function;
  u.TransferFlags = f.TransferFlags;
  u.TransferBufferLength = f.TransferBufferLength;
  u.TransferBuffer = static_cast<ULONG>(f.TransferBuffer);
  std::memcpy(u.Tail, f.Tail, sizeof u.Tail);
  std::memcpy(urb, &u, sizeof u);
  return sizeof u;
}

void ZvProxy_DecodeUrbResult(const BYTE* urb, BOOL bWide, ULONG& status, ULONG& transferred) {
  // Status lies at offset 4 in both layouts, so one offset serves both. The length does not: it is
  // at 36 in the wide URB and at 24 in the narrow one.
  std::memcpy(&status, urb + offsetof(ZvUrb64, Status), sizeof status);
  const size_t at = bWide ? offsetof(ZvUrb64, TransferBufferLength) : offsetof(ZvUrb32, TransferBufferLength);
  std::memcpy(&transferred, urb + at, sizeof transferred);
}

// The buffer must hold 18 bytes, the fixed size of a USB device descriptor; a shorter answer
// fails.
BOOL ZvProxy_GetDeviceDescriptor(ZvProxyToken token, BYTE* pBuffer) {
  const DWORD kLength = 18;
  DWORD moved = 0;
  return Descriptor(token, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, pBuffer, kLength, &moved) && LengthIs(moved, kLength);
}

// dwLength must be exactly what the device returns. For a 32-byte configuration, 9 (the header
// alone) and 32 succeed, but 64 moves only 32 bytes and fails.
BOOL ZvProxy_GetConfigDescriptor(ZvProxyToken token, BYTE* pBuffer, DWORD dwLength) {
  DWORD moved = 0;
  return Descriptor(token, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, pBuffer, dwLength, &moved) &&
         LengthIs(moved, dwLength);
}

// Strings vary in length, so a short answer is accepted here. The moved length is not passed on;
// the descriptor's own first byte gives its size.
BOOL ZvProxy_GetStringDescriptor(ZvProxyToken token, BYTE* pBuffer, DWORD dwLength, BYTE byIndex, WORD wLangId) {
  return Descriptor(token, USB_STRING_DESCRIPTOR_TYPE, byIndex, wLangId, pBuffer, dwLength, nullptr);
}

BOOL ZvProxy_ControlTransfer(ZvProxyToken token, BYTE bmRequestType, BYTE bRequest, WORD wValue, WORD wIndex,
                             WORD wLength, BYTE* pBuffer, DWORD dwBufferLength, DWORD* pdwTransferred,
                             DWORD dwTimeout) {
  // A device answering wLength bytes must not write past the caller's buffer.
  if (wLength > dwBufferLength || (wLength && !pBuffer)) {
    if (pdwTransferred) *pdwTransferred = 0;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ZvUrbFields f{};
  f.Function = URB_FUNCTION_CONTROL_TRANSFER;
  // Bit 7 of the request type is the USB direction bit: 0xC0 reads from the device, 0x40 writes to
  // it. The default-pipe flag is needed because the encoder leaves PipeHandle at 0.
  f.TransferFlags = ((bmRequestType & 0x80) ? USBD_TRANSFER_DIRECTION_IN : 0) | USBD_DEFAULT_PIPE_TRANSFER;
  f.TransferBufferLength = dwBufferLength;
  f.TransferBuffer = Address(pBuffer);
  // From here on Tail is the setup packet as it goes over the bus. Reading an 18-byte device
  // descriptor (0x80, 6, 0x0100, 0, 18) gives 80 06 00 01 00 00 12 00.
  f.Tail[0] = bmRequestType;
  f.Tail[1] = bRequest;
  Put16(f.Tail + 2, wValue);
  Put16(f.Tail + 4, wIndex);
  Put16(f.Tail + 6, wLength);
  return Run(token, f, dwTimeout, pdwTransferred);
}

// The direction comes from dwTransferFlags alone and is not derived from byRequestType, so the
// caller has to pass it. The length travels only in TransferBufferLength; the last two bytes of
// Tail stay 0.
BOOL ZvProxy_VendorRequest(ZvProxyToken token, BYTE byRequestType, BYTE bRequest, WORD wValue, WORD wIndex,
                           BYTE* pBuffer, DWORD dwLength, DWORD dwTransferFlags, DWORD* pdwTransferred,
                           DWORD dwTimeout) {
  ZvUrbFields f{};
  f.Function = URB_FUNCTION_VENDOR_DEVICE;
  f.TransferFlags = dwTransferFlags;
  f.TransferBufferLength = dwLength;
  f.TransferBuffer = Address(pBuffer);
  f.Tail[0] = byRequestType;
  f.Tail[1] = bRequest;
  Put16(f.Tail + 2, wValue);
  Put16(f.Tail + 4, wIndex);
  return Run(token, f, dwTimeout, pdwTransferred);
}

BOOL ZvProxy_ClassInterfaceRequest(ZvProxyToken token, BYTE bmRequestType, BYTE bRequest, BYTE bySelector,
                                   BYTE byUnitId, BYTE byInterface, BYTE* pBuffer, DWORD dwLength, DWORD dwDirection,
                                   DWORD* pdwTransferred, DWORD dwTimeout) {
  ZvUrbFields f{};
  f.Function = URB_FUNCTION_CLASS_INTERFACE;
  f.TransferFlags = dwDirection ? USBD_TRANSFER_DIRECTION_IN : 0;
  f.TransferBufferLength = dwLength;
  f.TransferBuffer = Address(pBuffer);
  f.Tail[0] = bmRequestType;
  f.Tail[1] = bRequest;
  Put16(f.Tail + 2, static_cast<WORD>(bySelector * 256));
  // The unit goes into the high byte and the interface into the low one: unit 5 on interface 1 is
  // 0x0501, stored as 01 05. The largest result, 255 * 256 + 255, still fits a WORD.
  Put16(f.Tail + 4, static_cast<WORD>(byUnitId * 256 + byInterface));
  return Run(token, f, dwTimeout, pdwTransferred);
}
