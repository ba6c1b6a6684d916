// The maker device's register operations: one byte at a time through the
// device's vendor-command carrier.
#include <win/console.h>
#include <win/sync.h>

#include "device/CamDev.h"

namespace {

constexpr WORD kGpio0 = 0xFEA0, kGpio1 = 0xFEA1, kGpioEn0 = 0xFEA6, kGpioEn1 = 0xFEA7;
// With kStatusPollMs this allows 20 x 50 ms, about one second, for the flash to finish a status
// write.
constexpr int kStatusPolls = 20;
constexpr DWORD kStatusPollMs = 50;
constexpr BYTE kStatusBusy = 0x01;
constexpr BYTE kProtectAll = 0x8C;

// The SPI controller: command set-up in this order, then start.
struct RegWrite {
  WORD addr;
  int valueFrom;  // -1: fixed value, 0: the opcode, 1-3: byte 0-2 of the 24-bit value
  // Used when valueFrom is -1; the other rows take their byte from the arguments.
  BYTE value;
};
// The last row writes the same register that is polled afterwards as kSpiControl, so it has to
// stay last: everything else must be in place when the command starts.
constexpr RegWrite kSpiCommand[] = {
    {0xFCE2, -1, 6},    {0xFCE1, -1, 0}, {0xFCE8, 0, 0},  {0xFCE9, 1, 0},    {0xFCEA, 2, 0},    {0xFCEB, 3, 0},
    {0xFCE7, -1, 1},    {0xFCEE, -1, 5}, {0xFCED, -1, 6}, {0xFCFC, -1, 0},   {0xFCFB, -1, 0xFF}, {0xFCE0, -1, 0x82},
};
constexpr WORD kSpiControl = 0xFCE0;
constexpr BYTE kSpiDone = 0x40, kSpiError = 0x08, kSpiAbort = 4;
// The first poll does not sleep, so 11 polls make ten pauses of 100 ms, about one second.
constexpr int kSpiPolls = 11;
constexpr DWORD kSpiPollMs = 100;

}  // namespace

HRESULT CZelCam::ReadReg(WORD addr, BYTE* value) {
  // The carrier is looked up on each access instead of being kept, since RecreateVendorCmd
  // destroys and replaces it.
  CVendorCmdCommon* c = GetVendorCmd();
  return c ? c->ReadMem(addr, 1, value, nullptr, nullptr) : E_FAIL;
}

HRESULT CZelCam::WriteReg(WORD addr, BYTE value) {
  CVendorCmdCommon* c = GetVendorCmd();
  return c ? c->WriteMem(addr, 1, &value, nullptr, nullptr) : E_FAIL;
}

int CZelCam::GetChipKind() {
  const BYTE ic = m_cache.vendorInfo[64];
  // Bytes 4 and 5 form a little-endian word whose top two bits choose the variant. Bytes 0x34,
  // 0x80 give 0x8034, and 0x8034 >> 14 is 2, so with ic 0x00 the kind is 1. Combinations not
  // listed give -1.
  const WORD id = static_cast<WORD>(m_cache.vendorInfo[4] | m_cache.vendorInfo[5] << 8);
  const int top = id >> 14;
  switch (ic) {
    case 0x00: return top == 0 ? 0 : top == 2 ? 1 : -1;
    case 0x11: return top == 1 ? 3 : -1;
    case 0x12: return 2;
    default: return -1;
  }
}

HRESULT CZelCam::WaitStatusIdle() {
  CVendorCmdCommon* c = GetVendorCmd();
  if (!c) return E_FAIL;
  BYTE sr = 0;
  HRESULT st = c->SPI_SF_ReadSr(&sr);
  // The status is read once before the first sleep, so an idle flash costs no delay. A failed read
  // ends the loop at once.
  for (int i = 0; !st && (sr & kStatusBusy) && i < kStatusPolls; ++i) {
    WinPrintf(L"Waiting for SPI_SF_WriteSr\n");
    Sleep(kStatusPollMs);
    st = c->SPI_SF_ReadSr(&sr);
  }
  if (st) {
    WinPrintf(L"Waiting for failed\n");
    return st;
  }
  // Still busy after every poll: the write did not finish.
  return (sr & kStatusBusy) ? HRESULT_FROM_WIN32(ERROR_TIMEOUT) : S_OK;
}

// Both registers are read before either is written, so a failed read changes nothing. The bit
// arguments must be 0 or 1, because they are ORed in unmasked: 0xA4 with bit 1 becomes 0xA5 and
// the other seven bits survive. The register bits are written before the flash status, and a
// failure between the steps leaves the earlier ones in force.
HRESULT CZelCam::SetFlashProtect(BYTE fea0Bit0, BYTE fea6Bit0, DWORD statusValue) {
  BYTE a = 0, b = 0;
  if (HRESULT st = ReadReg(kGpio0, &a)) return st;
  if (HRESULT st = ReadReg(kGpioEn0, &b)) return st;
  a = static_cast<BYTE>((a & ~1) | fea0Bit0);
  b = static_cast<BYTE>((b & ~1) | fea6Bit0);
  if (HRESULT st = WriteReg(kGpio0, a)) return st;
  if (HRESULT st = WriteReg(kGpioEn0, b)) return st;
  CVendorCmdCommon* c = GetVendorCmd();
  if (!c) return E_FAIL;
  if (HRESULT st = c->SPI_SF_WriteSr(statusValue)) {
    WinPrintf(L"Waiting for failed\n");
    return st;
  }
  return WaitStatusIdle();
}

// Protect and unprotect both set bit 0 of 0xFEA0; they differ in bit 0 of 0xFEA6 and in the status
// value.
HRESULT CZelCam::FlashWriteProtect() { return SetFlashProtect(1, 0, kProtectAll); }
HRESULT CZelCam::FlashWriteUnprotect() { return SetFlashProtect(1, 1, 0x00); }

namespace {
// Bits set and cleared in 0xFEA0, 0xFEA6, 0xFEA1, 0xFEA7, written back in that order.
constexpr WORD kGpioRegs[4] = {kGpio0, kGpioEn0, kGpio1, kGpioEn1};
constexpr BYTE kPatternASet[4] = {0, 0x01, 0, 0x01};
constexpr BYTE kPatternAClear[4] = {0x20, 0, 0x02, 0};
constexpr BYTE kPatternBSet[4] = {0x20, 0, 0x02, 0};
constexpr BYTE kPatternBClear[4] = {0, 0x20, 0, 0x02};
}  // namespace

HRESULT CZelCam::ApplyGpio(const BYTE* set, const BYTE* clear) {
  BYTE v[4] = {};
  // All four registers are read before the first write, so a read failure leaves the pins as they
  // were. A write failure does not undo the registers already written.
  for (int i = 0; i < 4; ++i)
    if (HRESULT st = ReadReg(kGpioRegs[i], &v[i])) return st;
  for (int i = 0; i < 4; ++i)
    if (HRESULT st = WriteReg(kGpioRegs[i], static_cast<BYTE>((v[i] & ~clear[i]) | set[i]))) return st;
  return S_OK;
}

HRESULT CZelCam::SetGpioPatternA() { return ApplyGpio(kPatternASet, kPatternAClear); }
HRESULT CZelCam::SetGpioPatternB() { return ApplyGpio(kPatternBSet, kPatternBClear); }

HRESULT CZelCam::SpiControllerCommand(BYTE op, DWORD value24) {
  HRESULT st = S_OK;
  for (const RegWrite& w : kSpiCommand) {
    // The value goes out low byte first: 0x123456 puts 0x56 in 0xFCE9, 0x34 in 0xFCEA and 0x12 in
    // 0xFCEB.
    const BYTE v = w.valueFrom < 0 ? w.value : w.valueFrom == 0 ? op : static_cast<BYTE>(value24 >> (8 * (w.valueFrom - 1)));
    if ((st = WriteReg(w.addr, v))) break;
  }
  BYTE ctl = 0;
  for (int i = 0; !st && i < kSpiPolls; ++i) {
    if (i) Sleep(kSpiPollMs);
    if ((st = ReadReg(kSpiControl, &ctl))) break;
    if (ctl & kSpiDone) break;
  }
  if (!st) st = ReadReg(kSpiControl, &ctl);
  if (!st && !(ctl & kSpiError)) return FlashWriteUnprotect();
  // Clean-up after a failure: the results of this write and of the unprotect are dropped so that
  // the caller sees the first error.
  WriteReg(kSpiControl, kSpiAbort);
  FlashWriteUnprotect();
  // The controller's error flag is a failure too.
  return st ? st : E_FAIL;
}
