/*
 * Carries out vendor commands as USB control requests through the proxy driver. An operation picks
 * its row of kRequests by an Op value, packs address, length or argument into wValue and wIndex,
 * and hands both to Send, the one place that calls the driver. Larger transfers go through
 * MoveData or MoveSpi, which check the whole range before the first request and then let Chunked
 * split it. The erase and I2C calls build on the same helpers. No lock is taken here and no state
 * is kept between calls; the device handle is read from m_ctx at each request.
 */
#include "device/VendorRequest.h"

#include <win/console.h>
#include <win/sync.h>

#include <cstring>
#include <vector>

#include "device/ZvCamDevice.h"

namespace {

using Request = CVendorRequestV2::Request;

// Indexes kRequests, so a new operation needs its row at the same position there. The compiler
// rejects a surplus row but fills a forgotten one at the end with zeros, and a swapped pair
// compiles silently.
enum Op {
  kDevStatus,
  kResetToUpdateFW,
  kResetToNewCode,
  kResetToRom,
  kReadIMem,
  kReadMem,
  kWriteMem,
  kReadCode,
  kReadPhy,
  kWritePhy,
  kNorErase,
  kNorRead,
  kNorWrite,
  kNorWriteTag,
  kSpiReadId,
  kSpiRead,
  kSpiWrite,
  kSpiReadSr,
  kSpiWriteSr,
  kSpiEraseChip,
  kSpiEraseSector,
  kSpiEraseBlock,
  kSpiEraseBlockPoll,
  kSpiWriteTag,
  kEep8Read,
  kEep8Write,
  kEep16Read,
  kEep16Write,
  kEepRead,
  kEepWrite,
  kI2CRead,
  kI2CWrite,
  kI2CGenRead,
  kI2CGenWrite,
  kI2CRandomRead,
  kI2CRandomWrite,
  kAsyncStart,
  kAsyncStatus,
  kStatusByte,
  kControlValue,
  kOpCount
};

// USB request types: bit 7 gives the direction (set means device to host), 0x40 marks a vendor
// request, and zero low bits address the device itself.
constexpr BYTE kIn = 0xC0;
constexpr BYTE kOut = 0x40;

// Every row gets the same default timeout; a caller that needs another passes it to Send.
constexpr Request R(BYTE type, BYTE request) { return Request{type, request, {0, 0}, ZV_VR_TIMEOUT}; }

// One row per operation, in the order of Op. Some codes serve two requests
// that differ only in direction (35 and 36): the device tells them apart.
constexpr Request kRequests[kOpCount] = {
    R(kIn, 0x07),  R(kOut, 0x20), R(kOut, 0x21), R(kOut, 0x22), R(kIn, 0x23),  R(kIn, 0x25),  R(kOut, 0x24),
    R(kIn, 0x26),  R(kIn, 0x27),  R(kOut, 0x28), R(kOut, 0x29), R(kIn, 0x2B),  R(kOut, 0x2A), R(kOut, 0x2C),
    R(kIn, 0x2D),  R(kIn, 0x2E),  R(kOut, 0x2F), R(kIn, 0x30),  R(kOut, 0x31), R(kOut, 0x32), R(kOut, 0x33),
    R(kOut, 0x35), R(kIn, 0x36),  R(kOut, 0x34), R(kIn, 0x35),  R(kOut, 0x36), R(kIn, 0x37),  R(kOut, 0x38),
    R(kIn, 0x39),  R(kOut, 0x3A), R(kIn, 0x50),  R(kOut, 0x51), R(kIn, 0x3D),  R(kOut, 0x3E), R(kIn, 0x59),
    R(kOut, 0x58), R(kOut, 0x70), R(kIn, 0x70),  R(kIn, 0x06),  R(kOut, 0x10),
};

// wValue and wIndex carry only 16 + 4 (data) or 16 + 8 (SPI) address bits;
// anything beyond would land at a wrapped address.
constexpr ULONGLONG kDataSpace = 0x100000;
constexpr ULONGLONG kSpiSpace = 0x1000000;
constexpr DWORD kAsyncStartValue = 5;
// The first poll goes out at once and the other 19 after a pause, so a block erase is waited for
// about 9.5 s plus the time of the requests.
constexpr int kErasePolls = 20;
constexpr DWORD kErasePollMs = 500;

// The sum is made in 64 bits because addr + len could wrap in 32 and pass. A range may end exactly
// at the limit: 0xFF000 + 0x1000 = 0x100000 fits the data space.
bool Fits(DWORD addr, DWORD len, ULONGLONG space) { return ULONGLONG{addr} + len <= space; }

// Moves bits 16-19 of the length to bits 12-15 of wValue, as a USB setup packet's own length field
// has 16 bits. Lengths below 0x10000 give 0.
WORD LengthBits(DWORD len) { return static_cast<WORD>(((len >> 12) & 0xF0) << 8); }
// Adds address bits 16-19 in bits 8-11 and leaves the low byte free for an argument. For addr
// 0x30000 and len 0x12000 the result is 0x1300.
WORD DataValue(DWORD addr, DWORD len) {
  return static_cast<WORD>((((len >> 12) & 0xF0) + ((addr >> 16) & 0x0F)) << 8);
}
// Here the address takes the whole high byte, leaving no room for length bits: 0x123456 gives
// wValue 0x1200, with 0x3456 left for wIndex.
WORD SpiValue(DWORD addr) { return static_cast<WORD>(((addr >> 16) & 0xFF) << 8); }
WORD Low16(DWORD v) { return static_cast<WORD>(v & 0xFFFF); }

// At most one piece per request; the callback follows each good piece.
template <class Piece>
HRESULT Chunked(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user, Piece piece) {
  // A length of 10000 becomes pieces of 4096, 4096 and 1808. Zero length sends nothing and
  // succeeds without touching buf.
  while (len) {
    const DWORD n = len > ZV_VR_PIECE ? ZV_VR_PIECE : len;
    // The first failing piece ends the transfer with its status. Earlier pieces have already taken
    // effect and been reported, so a failed write can leave the target partly written.
    if (HRESULT st = piece(addr, n, buf)) return st;
    if (cb) cb(user, n);
    addr += n;
    buf += n;
    len -= n;
  }
  return S_OK;
}

BYTE* Mutable(const BYTE* p) { return const_cast<BYTE*>(p); }  // OUT data is only read

}  // namespace

// Returns S_OK or a failure status. The byte count is stored in moved, when given, on failure too.
HRESULT CVendorRequestV2::Send(const Request& r, WORD value, WORD index, BYTE* buf, DWORD len, DWORD* moved,
                               DWORD timeoutMs) {
  DWORD transferred = 0;
  const DWORD flags = (r.type & 0x80) ? USBD_TRANSFER_DIRECTION_IN : 0;
  const BOOL ok = ZvProxy_VendorRequest(m_ctx->hZvProxyDev, r.type, r.request, value, index, buf, len, flags,
                                        &transferred, timeoutMs);
  if (moved) *moved = transferred;
  if (ok) return S_OK;
  // Taken before the log call below, which could change the thread's last error.
  const HRESULT st = HrFromLastErrorOrFail();
  WinPrintf(L"CVendorRequestV2 SendRequest failed: %08x\n", st);
  return st;
}

// The low argument is ORed into the free low byte of every piece's wValue. Pieces are at most 4096
// bytes, so their length bits are 0 and only the address changes: a piece at 0x23456 sends wValue
// 0x0200 and wIndex 0x3456 when low is 0.
HRESULT CVendorRequestV2::MoveData(const Request& r, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user,
                                   BYTE low) {
  if (!Fits(addr, len, kDataSpace)) return E_INVALIDARG;
  return Chunked(addr, len, buf, cb, user, [&](DWORD a, DWORD n, BYTE* b) {
    return Send(r, static_cast<WORD>(DataValue(a, n) | low), Low16(a), b, n, nullptr, r.timeoutMs);
  });
}

// Same scheme as MoveData with the wider SPI address; extra goes in the low byte of wValue.
HRESULT CVendorRequestV2::MoveSpi(const Request& r, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user,
                                  BYTE extra) {
  if (!Fits(addr, len, kSpiSpace)) return E_INVALIDARG;
  return Chunked(addr, len, buf, cb, user, [&](DWORD a, DWORD n, BYTE* b) {
    return Send(r, static_cast<WORD>(SpiValue(a) | extra), Low16(a), b, n, nullptr, r.timeoutMs);
  });
}

// Reads one 8-byte page per request, with the page number in wValue. A len of 20 from page 3 reads
// pages 3 and 4 straight into buf, then page 5 for the last 4 bytes. Page numbers wrap after 255.
HRESULT CVendorRequestV2::GetDevStatus(DWORD startPage, BYTE* buf, DWORD len) {
  const Request& r = kRequests[kDevStatus];
  DWORD page = startPage;
  for (; len >= 8; len -= 8, buf += 8, ++page)
    if (HRESULT st = Send(r, static_cast<WORD>(page & 0xFF), 0, buf, 8)) return st;
  if (!len) return S_OK;
  // The device is still asked for a full page; the local block keeps the surplus bytes from
  // running past the caller's buffer.
  BYTE block[8] = {};
  if (HRESULT st = Send(r, static_cast<WORD>(page & 0xFF), 0, block, 8)) return st;
  std::memcpy(buf, block, len);
  return S_OK;
}

HRESULT CVendorRequestV2::ResetToUpdateFW(DWORD arg) {
  return Send(kRequests[kResetToUpdateFW], static_cast<WORD>(arg & 0xFF), 0, nullptr, 0);
}
HRESULT CVendorRequestV2::ResetToNewCode(DWORD arg) {
  return Send(kRequests[kResetToNewCode], static_cast<WORD>(arg & 0xFF), 0, nullptr, 0);
}
HRESULT CVendorRequestV2::ResetToRom() { return Send(kRequests[kResetToRom], 0, 0, nullptr, 0); }

HRESULT CVendorRequestV2::ReadIMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kReadIMem], addr, len, buf, cb, user);
}
HRESULT CVendorRequestV2::ReadMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kReadMem], addr, len, buf, cb, user);
}
HRESULT CVendorRequestV2::WriteMem(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kWriteMem], addr, len, Mutable(buf), cb, user);
}
HRESULT CVendorRequestV2::ReadCode(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kReadCode], addr, len, buf, cb, user);
}

// Sent as one request whatever the length, without progress, so this is a case where the length
// bits of wValue can be non-zero.
HRESULT CVendorRequestV2::ReadPhy(DWORD addr, DWORD len, BYTE* buf) {
  if (!Fits(addr, len, kDataSpace)) return E_INVALIDARG;
  return Send(kRequests[kReadPhy], DataValue(addr, len), Low16(addr), buf, len);
}
HRESULT CVendorRequestV2::WritePhy(DWORD addr, DWORD len, const BYTE* buf) {
  if (!Fits(addr, len, kDataSpace)) return E_INVALIDARG;
  return Send(kRequests[kWritePhy], DataValue(addr, len), Low16(addr), Mutable(buf), len);
}

HRESULT CVendorRequestV2::NorFlash_Erase() { return Send(kRequests[kNorErase], 0, 0, nullptr, 0); }
HRESULT CVendorRequestV2::NorFlash_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kNorRead], addr, len, buf, cb, user);
}
HRESULT CVendorRequestV2::NorFlash_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kNorWrite], addr, len, Mutable(buf), cb, user);
}
HRESULT CVendorRequestV2::NorFlash_WriteTag() { return Send(kRequests[kNorWriteTag], 0, 0, nullptr, 0); }

HRESULT CVendorRequestV2::SPI_SF_ReadID(BYTE out[8]) {
  return Send(kRequests[kSpiReadId], LengthBits(8), 0, out, 8);
}
HRESULT CVendorRequestV2::SPI_SF_Read(DWORD addr, DWORD len, BYTE* buf, BYTE extra, ZvProgressCb cb, void* user) {
  return MoveSpi(kRequests[kSpiRead], addr, len, buf, cb, user, extra);
}
HRESULT CVendorRequestV2::SPI_SF_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveSpi(kRequests[kSpiWrite], addr, len, Mutable(buf), cb, user, 0);
}
HRESULT CVendorRequestV2::SPI_SF_ReadSr(BYTE* out) {
  return Send(kRequests[kSpiReadSr], LengthBits(1), 0, out, 1);
}
// Only the low byte of value is sent, as a one-byte data stage.
HRESULT CVendorRequestV2::SPI_SF_WriteSr(DWORD value) {
  BYTE b = static_cast<BYTE>(value & 0xFF);
  return Send(kRequests[kSpiWriteSr], LengthBits(1), 0, &b, 1);
}

HRESULT CVendorRequestV2::SPI_SF_EraseChip(DWORD timeoutMs) {
  // The erase takes as long as the caller allows, the other requests 5 s.
  return Send(kRequests[kSpiEraseChip], 0, 0, nullptr, 0, nullptr, timeoutMs);
}

// The address must be a multiple of sectorSize, which is used for this check only and is not sent.
// The request uses the data encoding, so the limit is 0x100000 and not the SPI space of the reads
// and writes.
HRESULT CVendorRequestV2::SPI_SF_EraseSector(DWORD addr, DWORD sectorSize) {
  if (!sectorSize || addr % sectorSize || addr >= kDataSpace) return E_INVALIDARG;
  return Send(kRequests[kSpiEraseSector], DataValue(addr, 0), Low16(addr), nullptr, 0);
}

// Without wait, S_OK means only that the erase request was accepted, and the caller must hold back
// writes to the block until it ends. With wait, a non-zero poll byte means done, and a failed poll
// ends the wait with its own status.
HRESULT CVendorRequestV2::SPI_SF_EraseBlock(DWORD addr, DWORD blockSize, BOOL wait) {
  if (!blockSize || addr % blockSize || addr >= kDataSpace) return E_INVALIDARG;
  if (HRESULT st = Send(kRequests[kSpiEraseBlock], DataValue(addr, 0), Low16(addr), nullptr, 0)) return st;
  if (!wait) return S_OK;
  for (int poll = 0; poll < kErasePolls; ++poll) {
    if (poll) Sleep(kErasePollMs);
    BYTE done = 0;
    if (HRESULT st = Send(kRequests[kSpiEraseBlockPoll], LengthBits(1), 0, &done, 1)) return st;
    if (done) return S_OK;
  }
  // Still erasing: writing into the block now would race the erase.
  return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
}

HRESULT CVendorRequestV2::SPI_SF_WriteTag() { return Send(kRequests[kSpiWriteTag], 0, 0, nullptr, 0); }

namespace {
// The EEPROM erases write 0xFF from address 0.
template <class Write>
HRESULT EraseWith(DWORD len, Write write) {
  // The whole blank image is built in memory, then goes through the normal write, which does the
  // range check and the splitting. Erase failures are therefore write failures, and a part may
  // already be blank.
  std::vector<BYTE> blank(len, 0xFF);
  return write(blank.data());
}
// Passed as the width argument of I2C_EEP_Write, which puts it in the low byte of wValue.
constexpr DWORD kEepEraseWidth = 3;
}  // namespace

HRESULT CVendorRequestV2::I2C_EEP8_Erase(DWORD len) {
  return EraseWith(len, [&](const BYTE* b) { return I2C_EEP8_Write(0, len, b, nullptr, nullptr); });
}
HRESULT CVendorRequestV2::I2C_EEP8_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kEep8Read], addr, len, buf, cb, user);
}
HRESULT CVendorRequestV2::I2C_EEP8_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kEep8Write], addr, len, Mutable(buf), cb, user);
}
HRESULT CVendorRequestV2::I2C_EEP16_Erase(DWORD len) {
  return EraseWith(len, [&](const BYTE* b) { return I2C_EEP16_Write(0, len, b, nullptr, nullptr); });
}
HRESULT CVendorRequestV2::I2C_EEP16_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kEep16Read], addr, len, buf, cb, user);
}
HRESULT CVendorRequestV2::I2C_EEP16_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kEep16Write], addr, len, Mutable(buf), cb, user);
}
HRESULT CVendorRequestV2::I2C_EEP_Erase(DWORD len) {
  return EraseWith(len, [&](const BYTE* b) { return I2C_EEP_Write(0, len, b, kEepEraseWidth, nullptr, nullptr); });
}
// The width is not used here; only the write sends it.
HRESULT CVendorRequestV2::I2C_EEP_Read(DWORD addr, DWORD len, BYTE* buf, DWORD, ZvProgressCb cb, void* user) {
  return MoveData(kRequests[kEepRead], addr, len, buf, cb, user);
}
// With width 3, a piece at 0x12345 sends wValue 0x0103 and wIndex 0x2345.
HRESULT CVendorRequestV2::I2C_EEP_Write(DWORD addr, DWORD len, const BYTE* buf, DWORD width, ZvProgressCb cb,
                                        void* user) {
  return MoveData(kRequests[kEepWrite], addr, len, Mutable(buf), cb, user, static_cast<BYTE>(width & 0xFF));
}

// Two bytes are read whatever the width, low byte first: 0x34, 0x12 gives 0x1234, or 0x34 when
// widthFlag is 1. On failure *out is left alone.
HRESULT CVendorRequestV2::I2CRead(DWORD widthFlag, DWORD reg, WORD* out) {
  BYTE b[2] = {};
  if (HRESULT st = Send(kRequests[kI2CRead], DataValue(reg, 2), Low16(reg), b, 2)) return st;
  *out = widthFlag == 1 ? b[0] : static_cast<WORD>(b[0] | b[1] << 8);
  return S_OK;
}
// Two bytes are sent here too; widthFlag 1 only clears the high one, so 0x1234 goes out as 0x34,
// 0x00.
HRESULT CVendorRequestV2::I2CWrite(DWORD widthFlag, DWORD reg, WORD value) {
  if (widthFlag == 1) value &= 0x00FF;
  BYTE b[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>(value >> 8)};
  return Send(kRequests[kI2CWrite], DataValue(reg, 2), Low16(reg), b, 2);
}
// The slave address travels in wIndex. Being one byte, it adds no address bits to wValue, which
// holds only length bits. This and the three calls below send a single request, not pieces.
HRESULT CVendorRequestV2::I2CGenRead(BYTE slave, DWORD len, BYTE* buf) {
  return Send(kRequests[kI2CGenRead], DataValue(slave, len), slave, buf, len);
}
HRESULT CVendorRequestV2::I2CGenWrite(BYTE slave, DWORD len, BYTE* buf) {
  return Send(kRequests[kI2CGenWrite], DataValue(slave, len), slave, buf, len);
}
HRESULT CVendorRequestV2::I2CRandomRead(BYTE slave, DWORD len, BYTE* out) {
  return Send(kRequests[kI2CRandomRead], DataValue(slave, len), slave, out, len);
}
HRESULT CVendorRequestV2::I2CRandomWrite(BYTE slave, DWORD len, BYTE* data) {
  return Send(kRequests[kI2CRandomWrite], DataValue(slave, len), slave, data, len);
}

// The argument is ignored; wValue is fixed at kAsyncStartValue.
HRESULT CVendorRequestV2::AsyncCmdStart(DWORD) {
  return Send(kRequests[kAsyncStart], kAsyncStartValue, 0, nullptr, 0);
}
// *inOutLen is the buffer size on entry and the count received on success; a failure leaves it
// unchanged. A one-byte length has no bits 16-19, so wValue is just subCmd.
HRESULT CVendorRequestV2::AsyncCmdGetStatus(BYTE subCmd, BYTE* buf, BYTE* inOutLen) {
  DWORD moved = 0;
  const DWORD len = *inOutLen;
  const HRESULT st = Send(kRequests[kAsyncStatus], static_cast<WORD>(DataValue(0, len) | subCmd), 0, buf, len, &moved);
  if (!st) *inOutLen = static_cast<BYTE>(moved);
  return st;
}

HRESULT CVendorRequestV2::GetStatusByte(BYTE* out) {
  return Send(kRequests[kStatusByte], LengthBits(1), 0, out, 1);
}
// The low byte of value travels in wValue, with no data stage.
HRESULT CVendorRequestV2::SetControlValue(DWORD value) {
  return Send(kRequests[kControlValue], static_cast<WORD>(value & 0xFF), 0, nullptr, 0);
}
