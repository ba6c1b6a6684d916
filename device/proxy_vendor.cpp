// Small vendor-request operations over the vendor-device URB.
#include "device/proxy_driver.h"

#include <cstring>

namespace {

// In a USB request type, 0x40 marks a vendor request to the device; 0xC0 adds the direction bit
// for reading.
constexpr BYTE kTypeOut = 0x40;
constexpr BYTE kTypeIn = 0xC0;
constexpr DWORD kIn = USBD_TRANSFER_DIRECTION_IN;
constexpr DWORD kOut = 0;
constexpr DWORD kPiece = 8;

// Every failure path of the builders leaves a non-zero last error; keep a
// fallback so a code of 0 can never stand for a failure.
DWORD Code() {
  const DWORD e = GetLastError();
  return e ? e : static_cast<DWORD>(ERROR_GEN_FAILURE);
}

// Returns 0 on success, otherwise a non-zero code. Without moved a short transfer goes unnoticed,
// so callers that depend on the full length must pass it and compare.
DWORD Request(ZvProxyToken t, BYTE type, BYTE request, WORD value, WORD index, BYTE* buffer, DWORD length,
              DWORD flags, DWORD* moved = nullptr) {
  return ZvProxy_VendorRequest(t, type, request, value, index, buffer, length, flags, moved, ZV_VENDOR_TIMEOUT)
             ? 0
             : Code();
}

struct ResetKind {
  DWORD kind;
  BYTE request;
};
// Maps the caller's kind to the request byte that is sent; ZvProxy_ResetDeviceV2 sends nothing for
// a kind missing here.
constexpr ResetKind kResetKinds[] = {{7, 0x20}, {8, 0x21}, {9, 0x22}};

}  // namespace

DWORD ZvProxy_GetVendorStatus(ZvProxyToken token, WORD wValue, BYTE* pStatus) {
  return Request(token, kTypeOut, 6, wValue, 0, pStatus, 1, kIn);
}

DWORD ZvProxy_VendorReset(ZvProxyToken token, WORD wValue, WORD wIndex) {
  return Request(token, kTypeOut, 1, wValue, wIndex, nullptr, 0, kOut);
}

DWORD ZvProxy_VendorCmd2(ZvProxyToken token, WORD wValue) {
  return Request(token, kTypeOut, 2, wValue, 0, nullptr, 0, kOut);
}

DWORD ZvProxy_VendorCmd3(ZvProxyToken token, WORD wValue) {
  return Request(token, kTypeOut, 3, wValue, 0, nullptr, 0, kOut);
}

DWORD ZvProxy_VendorWrite4(ZvProxyToken token, WORD wValue, WORD wIndex, DWORD dwLength, const BYTE* pBuffer) {
  if (dwLength > ZV_VENDOR_MAX_DATA) return ERROR_INVALID_PARAMETER;
  // The const is cast away because the shared builder takes one pointer type for both directions;
  // with kOut the data goes to the device.
  return Request(token, kTypeOut, 4, wValue, wIndex, const_cast<BYTE*>(pBuffer), dwLength, kOut);
}

DWORD ZvProxy_VendorRead5(ZvProxyToken token, WORD wValue, WORD wIndex, DWORD dwLength, BYTE* pBuffer) {
  if (dwLength > ZV_VENDOR_MAX_DATA) return ERROR_INVALID_PARAMETER;
  return Request(token, kTypeOut, 5, wValue, wIndex, pBuffer, dwLength, kIn);
}

DWORD ZvProxy_ResetDeviceV2(ZvProxyToken token, WORD wValue, DWORD dwKind) {
  for (const auto& k : kResetKinds)
    if (k.kind == dwKind) return Request(token, kTypeOut, k.request, wValue, 0, nullptr, 0, kOut);
  // This is an HRESULT, while other paths return Win32 codes, so callers should test for non-zero
  // and not for one family of codes.
  return static_cast<DWORD>(E_INVALIDARG);
}

// Reads in pieces of 8 bytes, and dwFirstPiece counts pieces, not bytes. A length of 0 sends
// nothing and returns 0. After a failure, the pieces already read remain in pBuffer.
DWORD ZvProxy_ReadVendorInfo(ZvProxyToken token, DWORD dwFirstPiece, DWORD dwLength, BYTE* pBuffer) {
  if (!pBuffer && dwLength) return ERROR_INVALID_PARAMETER;
  DWORD result = 0;
  for (DWORD i = 0; i * kPiece < dwLength; ++i) {
    // A short tail is read as a whole piece and only its part copied.
    BYTE piece[kPiece] = {};
    DWORD moved = 0;
    // The piece number wraps at 256: starting at 255, the second piece is number 0.
    const WORD value = static_cast<WORD>((dwFirstPiece + i) % 256);
    result = Request(token, kTypeIn, 7, value, 0, piece, kPiece, kIn, &moved);
    if (!result && moved != kPiece) result = static_cast<DWORD>(E_FAIL);
    // Stop at the first bad piece: going on would hide it behind a later success.
    if (result) return result;
    // For a length of 20 the first two pieces copy 8 bytes each and the third copies 20 - 16 = 4,
    // so nothing is written past the caller's length.
    const DWORD take = dwLength - i * kPiece < kPiece ? dwLength - i * kPiece : kPiece;
    std::memcpy(pBuffer + i * kPiece, piece, take);
  }
  return result;
}

// The address travels in the index field and the value stays 0. A transfer that succeeds but moves
// fewer bytes than asked is reported as E_FAIL.
DWORD ZvProxy_ReadMem(ZvProxyToken token, WORD wAddress, WORD wLength, BYTE* pBuffer) {
  DWORD moved = 0;
  if (DWORD e = Request(token, kTypeIn, 0x25, 0, wAddress, pBuffer, wLength, kIn, &moved)) return e;
  return moved == wLength ? 0 : static_cast<DWORD>(E_FAIL);
}

DWORD ZvProxy_WriteMem(ZvProxyToken token, WORD wAddress, WORD wLength, const BYTE* pBuffer) {
  DWORD moved = 0;
  if (DWORD e = Request(token, kTypeOut, 0x24, 0, wAddress, const_cast<BYTE*>(pBuffer), wLength, kOut, &moved))
    return e;
  // A partial write is a failure too, though the bytes that were moved have already been sent.
  return moved == wLength ? 0 : static_cast<DWORD>(E_FAIL);
}
