// The extension-unit operations: lock, command block, data phase, report.
#include <win/console.h>
#include <win/sync.h>
#include <win/text.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <tv/vendor_constants.h>

#include "device/ExtUnit.h"
#include "device/SyncOperate.h"

namespace {

// A data phase counts in 16 bits; larger transfers go in pieces of 0x8000.
constexpr DWORD kMaxPiece = 0xFFFF;
constexpr DWORD kSplitPiece = 0x8000;
constexpr DWORD kAddressSpace16 = 0x10000;
constexpr DWORD kLongPiece = 64;
// Failed requests come back as HRESULTs, so the Windows code is converted once here for
// ReportError's comparison.
constexpr HRESULT kNotConnected = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);

// Command templates: group, opcode, then bytes the parameters may overwrite.
struct Tmpl {
  BYTE b[8];
};
// A nonzero byte 4 is the low byte of the second parameter. It matters for commands sent with
// fewer than two parameters, where it stays as the byte count; kReadPhy, for instance, goes out
// with count 1.
constexpr Tmpl kGetDevStatus{{0x00, 0xCD, 0x00, 0x00, 0x08}};
constexpr Tmpl kResetToUpdateFW{{0x00, 0x07}};
constexpr Tmpl kResetToNewCode{{0x00, 0x08}};
constexpr Tmpl kResetToRom{{0x00, 0x09}};
constexpr Tmpl kReadPhy{{0x00, 0xCC, 0x00, 0x00, 0x01}};
constexpr Tmpl kWritePhy{{0x00, 0x8C, 0x00, 0x00, 0x01}};
constexpr Tmpl kNorErase{{0x00, 0x04}};
constexpr Tmpl kNorWriteTag{{0x00, 0x06}};
constexpr Tmpl kSpiReadId{{0x02, 0xC1, 0x00, 0x00, 0x08}};
constexpr Tmpl kSpiReadSr{{0x02, 0xC3, 0x00, 0x00, 0x01}};
constexpr Tmpl kSpiWriteSr{{0x02, 0x83, 0x00, 0x00, 0x01}};
constexpr Tmpl kSpiEraseChip{{0x02, 0x04}};
constexpr Tmpl kSpiEraseSector{{0x02, 0x05}};
constexpr Tmpl kSpiWriteTag{{0x02, 0x13}};
constexpr Tmpl kEep8Write{{0x02, 0x8B}};
constexpr Tmpl kEep16Write{{0x02, 0x91}};
constexpr Tmpl kI2CReadReg{{0x00, 0xCA, 0x00, 0x00, 0x02}};
constexpr Tmpl kI2CWriteReg{{0x00, 0x8A, 0x00, 0x00, 0x02}};
constexpr Tmpl kI2CRead{{0x00, 0xEA}};
constexpr Tmpl kI2CWrite{{0x00, 0xAA}};
constexpr Tmpl kI2CRandomRead{{0x00, 0xF1}};
constexpr Tmpl kI2CRandomWrite{{0x00, 0xB1}};
constexpr Tmpl kI2CLongRead{{0x00, 0xF0}};
constexpr Tmpl kI2CLongWrite{{0x00, 0xB0}};
constexpr Tmpl kOtpAllBlankCheck{{0x02, 0xDF, 0x00, 0x00, 0x08}};
constexpr Tmpl kOtpProgramFail{{0x02, 0xDC, 0x00, 0x00, 0x13}};
constexpr Tmpl kDevQualify{{0x00, 0xD0, 0x00, 0x00, 0x08}};
constexpr Tmpl kClear{{0xFF}};

std::wstring Step(const wchar_t* fmt, DWORD number) { return win::Format(fmt, number); }

}  // namespace

// What the number in a data step's text counts.
enum class StepNumber { kAddressPlusDone, kDone, kFirstParam };
// Decides the third parameter, bytes 6 and 7: kNone sends only two parameters, kAddressHigh puts
// the upper half of a 32-bit address there, and kValue passes the caller's own number.
enum class P3 { kNone, kAddressHigh, kValue };

// Describes one operation for Move and MovePiece, so the operations differ by data and share the
// locking, splitting and reporting. Callers of Move fill addr with whatever the first parameter
// means, which for the I2CGen and I2CSuper rows is the slave address.
struct CExtUnitBase::Transfer {
  const char* lock;
  Tmpl tmpl;
  P3 p3;
  bool in;
  bool callback;
  bool split;   // pieces of 0x8000 while more than 0xFFFF remain
  bool wrap16;  // the address is 16-bit: refuse what would wrap
  const wchar_t* cmdStep;
  const wchar_t* dataStep;
  StepNumber number;
};

namespace {
using T = CExtUnitBase::Transfer;
using N = StepNumber;
// clang-format off
constexpr T kReadIMem{"CExtUnitBase::ReadIMem", {{0x00, 0xC1}}, P3::kNone, true, true, true, true, L"ReadIMem SetCmd", L"ReadIMem GetData 0x%X", N::kAddressPlusDone};
constexpr T kReadMem{"CExtUnitBase::ReadMem", {{0x00, 0xC2}}, P3::kNone, true, true, true, true, L"ReadMem SetCmd", L"ReadMem GetData 0x%X", N::kAddressPlusDone};
constexpr T kWriteMem{"CExtUnitBase::WriteMem", {{0x00, 0x82}}, P3::kNone, false, true, true, true, L"WriteMem SetCmd", L"WriteMem SetData 0x%X", N::kAddressPlusDone};
constexpr T kReadCode{"CExtUnitBase::ReadCode", {{0x00, 0xC3}}, P3::kNone, true, true, true, true, L"ReadCode SetCmd", L"ReadCode GetData 0x%X", N::kAddressPlusDone};
constexpr T kNorRead{"CExtUnitBase::NorFlash_Read", {{0x00, 0xC5}}, P3::kNone, true, true, true, true, L"NorFlash_Read SetCmd", L"NorFlash_Read GetData 0x%X", N::kAddressPlusDone};
constexpr T kNorWrite{"CExtUnitBase::NorFlash_Write", {{0x00, 0x85}}, P3::kNone, false, true, true, true, L"WriteFlash SetCmd", L"NorFlash_Write SetData 0x%X", N::kAddressPlusDone};
// Rows with kAddressHigh carry a 32-bit address, so they skip the 16-bit wrap check, and the upper
// half is recomputed for each piece.
constexpr T kSpiRead{"CExtUnitBase::SPI_SF_Read", {{0x02, 0xC2}}, P3::kAddressHigh, true, true, true, false, L"SPI_SF_Read SetCmd", L"SPI_SF_Read GetData 0x%X", N::kAddressPlusDone};
constexpr T kSpiWrite{"CExtUnitBase::SPI_SF_Write", {{0x02, 0x82}}, P3::kAddressHigh, false, true, true, false, L"SPI_SF_Write SetCmd", L"SPI_SF_Write SetData 0x%X", N::kAddressPlusDone};
constexpr T kEep8Read{"CExtUnitBase::I2C_EEP8_Read", {{0x02, 0xCB}}, P3::kAddressHigh, true, true, true, false, L"I2C_EEP8_Read SetCmd", L"I2C_EEP8_Read GetData 0x%X", N::kAddressPlusDone};
constexpr T kEep8WriteT{"CExtUnitBase::I2C_EEP8_Write", {{0x02, 0x8B}}, P3::kAddressHigh, false, true, true, false, L"I2C_EEP8_Write SetCmd", L"I2C_EEP8_Write SetData 0x%X", N::kAddressPlusDone};
constexpr T kEep16Read{"CExtUnitBase::I2C_EEP16_Read", {{0x02, 0xD1}}, P3::kAddressHigh, true, true, true, false, L"I2C_EEP16_Read SetCmd", L"I2C_EEP16_Read GetData 0x%X", N::kAddressPlusDone};
constexpr T kEep16WriteT{"CExtUnitBase::I2C_EEP16_Write", {{0x02, 0x91}}, P3::kAddressHigh, false, true, true, false, L"I2C_EEP16_Write SetCmd", L"I2C_EEP16_Write SetData 0x%X", N::kAddressPlusDone};
constexpr T kGenRead{"CExtUnitBase::I2CGenRead", {{0x00, 0xEA}}, P3::kNone, true, false, false, false, L"I2CGenRead SetCmd", L"I2CGenRead GetData Addr=0x%02X", N::kDone};
constexpr T kGenWrite{"CExtUnitBase::I2CGenWrite", {{0x00, 0xAA}}, P3::kNone, false, false, false, false, L"I2CGenWrite", L"I2CGenWrite SetData Addr=0x%02X", N::kDone};
constexpr T kSuperRead{"CExtUnitBase::I2CSuperRead", {{0x00, 0xF2, 0x08}}, P3::kNone, true, false, false, false, L"I2CSuperRead SetCmd", L"I2CSuperRead GetData SlaveAddr=0x%02X", N::kAddressPlusDone};
constexpr T kSuperWrite{"CExtUnitBase::I2CSuperWrite", {{0x00, 0xB2, 0x08}}, P3::kNone, false, false, false, false, L"I2CSuperWrite", L"I2CSuperWrite SetData SlaveAddr=0x%02X", N::kAddressPlusDone};
// OTP rows are not split, so a full 0x10000 bytes at address 0 passes the wrap check and is then
// refused for its length.
constexpr T kOtpWrite{"CExtUnitBase::OTP_Write", {{0x02, 0x97}}, P3::kValue, false, false, false, true, L"OTPWrite SetCmd", L"OTPWrite SetData 0x%X", N::kDone};
constexpr T kOtpRead{"CExtUnitBase::OTP_Read", {{0x02, 0xD7}}, P3::kNone, true, false, false, true, L"OTPRead SetCmd", L"OTPRead GetData 0x%X", N::kDone};
constexpr T kOtpBlank{"CExtUnitBase::OTP_BlankCheck", {{0x02, 0xD8}}, P3::kNone, true, false, false, true, L"OTPBlankCheck SetCmd", L"OTPBlankCheck GetData 0x%X", N::kDone};
constexpr T kOtpTestDec{"CExtUnitBase::OTPTestDec", {{0x02, 0xD9}}, P3::kNone, true, false, false, true, L"OTPTestDec SetCmd", L"OTPTestDec GetData 0x%x", N::kAddressPlusDone};
constexpr T kOtpWriteTest{"CExtUnitBase::OTPWriteTest", {{0x02, 0x9A}}, P3::kValue, false, false, false, true, L"OTPWriteST SetCmd", L"OTPWriteST SetData 0x%x", N::kAddressPlusDone};
// clang-format on
}  // namespace

// Starts at a block size of 8; CExtUnit changes m_dcs only after the device has answered with a
// usable size.
CExtUnitBase::CExtUnitBase() : m_staging{}, m_dcs(ZV_XU_DEFAULT_DCS), m_lastStatus(0) {
  // The mutex is named, so it also orders operations of other objects and processes that open the
  // same name, not just those of this instance.
  m_hMutex = CreateMutexW(nullptr, FALSE, ZV_OPERATE_SYNC_NAME);
}

CExtUnitBase::~CExtUnitBase() {
  if (m_hMutex) CloseHandle(m_hMutex);
}

// Must run with the lock held, since it sends a status request and a clear command of its own. It
// overwrites the first 8 staging bytes, so a caller must be done with them.
void CExtUnitBase::ReportError(const wchar_t* step, HRESULT st) {
  std::wstring line = step;
  // 255 stays in place when no status byte can be read.
  m_lastStatus = 255;
  // A device that is gone gets neither request, as both would fail too.
  if (st == kNotConnected) {
    line += L"Device not connected";
  } else {
    std::memset(m_staging, 0, 8);
    const HRESULT read = GetCmdStatus(m_staging);
    if (read == 0) {
      line += win::Format(L" error %x, %s", st, VcmdStatusName(m_staging[0]));
      m_lastStatus = m_staging[0];
    } else {
      line += win::Format(L" error %x, and fail to get err_code %x", st, read);
    }
    // Sent even when the status read failed, and its result is dropped so the caller keeps the
    // original failure.
    SetCmd(kClear.b, 0);
  }
  WinPrintf(L"%s\n", line.c_str());
}

// The lock is taken once around all pieces, so another holder of the mutex cannot slip a command
// in between them. On failure the pieces before it have already been moved.
HRESULT CExtUnitBase::Move(const Transfer& op, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user,
                           WORD p3) {
  // The command's fields are 16-bit: refuse what they cannot say rather than
  // send a truncated length or a wrapped address.
  if (op.wrap16 && static_cast<ULONGLONG>(addr) + len > kAddressSpace16) return E_INVALIDARG;
  if (!op.split && len > kMaxPiece) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, op.lock);
  // 1 is S_FALSE, which FAILED() does not count as a failure, so callers must test for nonzero. No
  // command has been sent.
  if (outcome) return 1;
  // A split operation with nothing to move sends no command; the unsplit ones still send theirs
  // with length 0.
  if (op.split && len == 0) return 0;
  // With 0x12000 bytes at address 0, this loop moves 0x8000 and the final call below moves the
  // remaining 0xA000 at 0x8000, since that fits in 16 bits.
  while (op.split && len > kMaxPiece) {
    if (HRESULT st = MovePiece(op, addr, kSplitPiece, buf, cb, user, p3)) return st;
    addr += kSplitPiece;
    buf += kSplitPiece;
    len -= kSplitPiece;
  }
  return MovePiece(op, addr, len, buf, cb, user, p3);
}

HRESULT CExtUnitBase::MovePiece(const Transfer& op, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user,
                                WORD p3) {
  // For an SPI read of 0x100 bytes at 0x123456 the block is 02 C2 56 34 00 01 12 00: low address,
  // length, then high address.
  const int nParams = op.p3 == P3::kNone ? 2 : 3;
  const WORD third = op.p3 == P3::kAddressHigh ? static_cast<WORD>(addr >> 16) : p3;
  if (HRESULT st = SetCmd(op.tmpl.b, nParams, static_cast<WORD>(addr), static_cast<WORD>(len), third)) {
    ReportError(op.cmdStep, st);
    return st;
  }
  if (!op.callback) cb = nullptr;
  DWORD done = 0;
  const HRESULT st = op.in ? GetData(buf, len, &done, cb, user) : SetData(buf, len, &done, cb, user);
  if (st) {
    // done counts the bytes of completed blocks. If the third 8-byte block of a transfer at 0x100
    // fails, done is 16 and the step text shows 0x110.
    const DWORD number = op.number == StepNumber::kDone ? done : addr + done;
    ReportError(Step(op.dataStep, number).c_str(), st);
  }
  return st;
}

// Takes the lock itself and returns once the device has accepted the command; it does not wait for
// the work the command starts.
HRESULT CExtUnitBase::CommandOnly(const char* name, const BYTE tmpl[8], int nParams, WORD p1, WORD p2, WORD p3,
                                  const wchar_t* step) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, name);
  if (outcome) return 1;
  const HRESULT st = SetCmd(tmpl, nParams, p1, p2, p3);
  if (st) ReportError(step, st);
  return st;
}

// One command and one block through the zeroed staging, in or out.
HRESULT CExtUnitBase::StagedBlock(const BYTE tmpl[8], int nParams, WORD p1, WORD p2, bool in,
                                  const wchar_t* cmdStep, const wchar_t* dataStep) {
  // The caller holds the lock and, for a write, has filled the staging. Just two parameters can be
  // given, so bytes 6 and 7 keep the template's values.
  if (HRESULT st = SetCmd(tmpl, nParams, p1, p2)) {
    ReportError(cmdStep, st);
    return st;
  }
  // Moves one block of m_dcs bytes whatever count the command names, so a reader must take only
  // the bytes it asked for.
  const HRESULT st = in ? GetData(m_staging) : SetData(m_staging);
  if (st) ReportError(dataStep, st);
  return st;
}

HRESULT CExtUnitBase::GetDevStatus(DWORD startPage, BYTE* buf, DWORD len) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::GetDevStatus");
  if (outcome) return 1;
  // Each page yields 8 bytes. With len 20 and startPage 3, pages 3, 4 and 5 are read and the last
  // copy takes 4 bytes.
  for (DWORD at = 0, page = startPage; at < len; at += 8, ++page) {
    std::memset(m_staging, 0, 8);
    const HRESULT st = StagedBlock(kGetDevStatus.b, 2, static_cast<WORD>(page), 8, true,
                                   L"GetDevStatus SetCmd", L"GetDevStatus GetData");
    if (st) return st;
    std::memcpy(buf + at, m_staging, std::min<DWORD>(8, len - at));
  }
  return 0;
}

HRESULT CExtUnitBase::ResetToUpdateFW(DWORD arg) {
  return CommandOnly("CExtUnitBase::ResetToUpdateFW", kResetToUpdateFW.b, 1, static_cast<WORD>(arg), 0, 0,
                     L"ResetToUpdateFW SetCmd");
}
HRESULT CExtUnitBase::ResetToNewCode(DWORD arg) {
  return CommandOnly("CExtUnitBase::ResetToNewCode", kResetToNewCode.b, 1, static_cast<WORD>(arg), 0, 0,
                     L"ResetToNewCode SetCmd");
}
HRESULT CExtUnitBase::ResetToRom() {
  return CommandOnly("CExtUnitBase::ResetToRom", kResetToRom.b, 0, 0, 0, 0, L"ResetToRom SetCmd");
}

HRESULT CExtUnitBase::ReadIMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kReadIMem, addr, len, buf, cb, user);
}
HRESULT CExtUnitBase::ReadMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kReadMem, addr, len, buf, cb, user);
}
HRESULT CExtUnitBase::WriteMem(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  // Move takes a plain pointer for both directions; with in false the buffer is only read, so the
  // cast does not lead to a write.
  return Move(kWriteMem, addr, len, const_cast<BYTE*>(buf), cb, user);
}
HRESULT CExtUnitBase::ReadCode(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kReadCode, addr, len, buf, cb, user);
}

// Byte by byte: one command per byte, its value in staging byte 0.
HRESULT CExtUnitBase::ReadPhy(DWORD addr, DWORD len, BYTE* buf) {
  // Added in 64 bits so that a large addr cannot wrap past the check: 0xFFFF with len 1 passes,
  // with len 2 it is refused.
  if (static_cast<ULONGLONG>(addr) + len > kAddressSpace16) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::ReadPhy");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  for (DWORD i = 0; i < len; ++i) {
    // One parameter is sent, so the count 1 in the template stands. The formatted step text is a
    // temporary that lives until this full expression ends, which covers its use in ReportError.
    const HRESULT st = StagedBlock(kReadPhy.b, 1, static_cast<WORD>(addr + i), 0, true, L"ReadPhy SetCmd",
                                   Step(L"ReadPhy GetData 0x%X", addr + i).c_str());
    if (st) return st;
    buf[i] = m_staging[0];
  }
  return 0;
}

HRESULT CExtUnitBase::WritePhy(DWORD addr, DWORD len, const BYTE* buf) {
  if (static_cast<ULONGLONG>(addr) + len > kAddressSpace16) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::WritePhy");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  for (DWORD i = 0; i < len; ++i) {
    // Only byte 0 changes per turn; the rest of the block stays zero from the clearing above.
    m_staging[0] = buf[i];
    const HRESULT st = StagedBlock(kWritePhy.b, 1, static_cast<WORD>(addr + i), 0, false,
                                   L"WritePhy SetCmd", Step(L"WritePhy SetData 0x%X", addr + i).c_str());
    if (st) return st;
  }
  return 0;
}

HRESULT CExtUnitBase::NorFlash_Erase() {
  return CommandOnly("CExtUnitBase::NorFlash_Erase", kNorErase.b, 0, 0, 0, 0, L"EraseFlash SetCmd");
}
HRESULT CExtUnitBase::NorFlash_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kNorRead, addr, len, buf, cb, user);
}
HRESULT CExtUnitBase::NorFlash_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kNorWrite, addr, len, const_cast<BYTE*>(buf), cb, user);
}
HRESULT CExtUnitBase::NorFlash_WriteTag() {
  return CommandOnly("CExtUnitBase::NorFlash_WriteTag", kNorWriteTag.b, 0, 0, 0, 0, L"NorFlash_WriteTag SetCmd");
}

HRESULT CExtUnitBase::SPI_SF_ReadID(BYTE out[8]) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::SPI_SF_ReadID");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  const HRESULT st =
      StagedBlock(kSpiReadId.b, 0, 0, 0, true, L"SPI_SF_ReadID SetCmd failed", L"SPI_SF_ReadID GetData");
  // The block may be larger than 8 bytes after a size change; just the first 8 are the answer.
  if (!st) std::memcpy(out, m_staging, 8);
  return st;
}

HRESULT CExtUnitBase::SPI_SF_Read(DWORD addr, DWORD len, BYTE* buf, BYTE, ZvProgressCb cb, void* user) {
  return Move(kSpiRead, addr, len, buf, cb, user);
}
HRESULT CExtUnitBase::SPI_SF_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kSpiWrite, addr, len, const_cast<BYTE*>(buf), cb, user);
}

HRESULT CExtUnitBase::SPI_SF_ReadSr(BYTE* out) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::SPI_SF_ReadSr");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  const HRESULT st =
      StagedBlock(kSpiReadSr.b, 0, 0, 0, true, L"SPI_SF_ReadSr SetCmd", L"SPI_SF_ReadSr GetData");
  if (!st) *out = m_staging[0];
  return st;
}

HRESULT CExtUnitBase::SPI_SF_WriteSr(DWORD value) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::SPI_SF_WriteSr");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  m_staging[0] = static_cast<BYTE>(value);
  return StagedBlock(kSpiWriteSr.b, 0, 0, 0, false, L"SPI_SF_WriteSr SetCmd", L"SPI_SF_WriteSr SetData");
}

// The chip takes the command at once and erases in the background; the
// flows poll the status register.
HRESULT CExtUnitBase::SPI_SF_EraseChip(DWORD) {
  return CommandOnly("CExtUnitBase::SPI_SF_EraseChip", kSpiEraseChip.b, 0, 0, 0, 0, L"SPI_SF_EraseChip SetCmd");
}

HRESULT CExtUnitBase::SPI_SF_EraseSector(DWORD addr, DWORD sectorSize) {
  // Zero is tested first, as the modulo would otherwise divide by zero. An address inside a sector
  // is refused instead of being rounded down.
  if (!sectorSize || addr % sectorSize) return E_INVALIDARG;
  // The sector size is checked but not sent. Address 0x12000 goes out as low half 0x2000, a zero,
  // then high half 0x0001.
  return CommandOnly("CExtUnitBase::SPI_SF_EraseSector", kSpiEraseSector.b, 3, static_cast<WORD>(addr), 0,
                     static_cast<WORD>(addr >> 16), L"SPI_SF_EraseSector SetCmd");
}

HRESULT CExtUnitBase::SPI_SF_WriteTag() {
  return CommandOnly("CExtUnitBase::SPI_SF_WriteTag", kSpiWriteTag.b, 0, 0, 0, 0, L"SPI_SF_WriteTag SetCmd");
}

// Erases by writing 0xFF from offset 0 with the ordinary EEPROM write command, which is why the
// callers pass write templates and write step texts.
HRESULT CExtUnitBase::EepromErase(const BYTE tmpl[8], const char* name, const wchar_t* cmdStep,
                                  const wchar_t* dataStep, DWORD len) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, name);
  if (outcome) return 1;
  const std::vector<BYTE> erased(len, 0xFF);
  DWORD offset = 0;
  for (;;) {
    // Same split as in Move: 0x10000 bytes go as two pieces of 0x8000, while 0xFFFF go as one.
    const DWORD piece = len - offset >= kAddressSpace16 ? kSplitPiece : len - offset;
    if (HRESULT st = SetCmd(tmpl, 3, static_cast<WORD>(offset), static_cast<WORD>(piece), 0)) {
      ReportError(cmdStep, st);
      return st;
    }
    DWORD done = 0;
    if (HRESULT st = SetData(erased.data() + offset, piece, &done)) {
      ReportError(Step(dataStep, offset + done).c_str(), st);
      return st;
    }
    offset += piece;
    // A piece of another size is necessarily the last. A piece of exactly 0x8000 may be either a
    // split or the remainder, so the offset decides. With len 0, one command of length 0 is sent
    // and the loop ends here.
    if (piece != kSplitPiece || offset == len) return 0;
  }
}

HRESULT CExtUnitBase::I2C_EEP8_Erase(DWORD len) {
  return EepromErase(kEep8Write.b, "CExtUnitBase::I2C_EEP8_Erase", L"I2C_EEP8_Write SetCmd",
                     L"I2C_EEP8_Write SetData 0x%X", len);
}
HRESULT CExtUnitBase::I2C_EEP8_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kEep8Read, addr, len, buf, cb, user);
}
HRESULT CExtUnitBase::I2C_EEP8_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kEep8WriteT, addr, len, const_cast<BYTE*>(buf), cb, user);
}
HRESULT CExtUnitBase::I2C_EEP16_Erase(DWORD len) {
  return EepromErase(kEep16Write.b, "CExtUnitBase::I2C_EEP16_Erase", L"I2C_EEP16_Write SetCmd",
                     L"I2C_EEP16_Write SetData 0x%X", len);
}
HRESULT CExtUnitBase::I2C_EEP16_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kEep16Read, addr, len, buf, cb, user);
}
HRESULT CExtUnitBase::I2C_EEP16_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user) {
  return Move(kEep16WriteT, addr, len, const_cast<BYTE*>(buf), cb, user);
}

// Slots 35 and 37 and the random forms move one block through the staging;
// a length beyond the block would copy stale or foreign bytes.
HRESULT CExtUnitBase::I2CRead(BYTE slave, DWORD len, BYTE* out) {
  // m_dcs does not exceed the staging size, so this check also bounds the copy below.
  if (len > m_dcs) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::I2CRead");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  // Slave 0x50 with len 4 sends 00 EA 50 00 04 00 00 00; a whole block is then read, of which len
  // bytes are copied.
  const HRESULT st = StagedBlock(kI2CRead.b, 2, slave, static_cast<WORD>(len), true, L"I2CRead SetCmd",
                                 Step(L"I2CRead GetData SlaveAddr=0x%02X", slave).c_str());
  if (!st) std::memcpy(out, m_staging, len);
  return st;
}

HRESULT CExtUnitBase::I2CWrite(BYTE slave, DWORD len, const BYTE* data) {
  if (len > m_dcs) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::I2CWrite");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  // The copy must follow the clearing, so that the block's remainder is sent as zeros.
  std::memcpy(m_staging, data, len);
  return StagedBlock(kI2CWrite.b, 2, slave, static_cast<WORD>(len), false, L"I2CWrite SetCmd",
                     Step(L"I2CWrite SetData SlaveAddr=0x%02X", slave).c_str());
}

HRESULT CExtUnitBase::I2CRandomRead(BYTE slave, DWORD len, BYTE* out) {
  if (len > m_dcs) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::I2CRandomRead");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  const HRESULT st =
      StagedBlock(kI2CRandomRead.b, 2, slave, static_cast<WORD>(len), true, L"I2CRandomRead SetCmd",
                  Step(L"I2CRandomRead GetData SlaveAddr=0x%02X", slave).c_str());
  if (!st) std::memcpy(out, m_staging, len);
  return st;
}

HRESULT CExtUnitBase::I2CRandomWrite(BYTE slave, DWORD len, BYTE* data) {
  if (len > m_dcs) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::I2CRandomWrite");
  if (outcome) return 1;
  std::memset(m_staging, 0, sizeof m_staging);
  std::memcpy(m_staging, data, len);
  return StagedBlock(kI2CRandomWrite.b, 2, slave, static_cast<WORD>(len), false, L"I2CRandomWrite",
                     Step(L"I2CRandomWrite SetData SlaveAddr=0x%02X", slave).c_str());
}

// Two bytes are read whatever the width; widthFlag 1 keeps only the first. The answer 34 12 gives
// 0x1234, or 0x34 with the flag.
HRESULT CExtUnitBase::I2CRead(DWORD widthFlag, DWORD reg, WORD* out) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::I2CRead");
  if (outcome) return 1;
  // The register is 32-bit: its low half is the first parameter and its high half the third, with
  // the fixed length 2 between them. Register 0x00021234 gives 34 12 02 00 02 00 after the opcode.
  if (HRESULT st = SetCmd(kI2CReadReg.b, 3, static_cast<WORD>(reg), 2, static_cast<WORD>(reg >> 16))) {
    ReportError(L"I2CRead SetCmd", st);
    return st;
  }
  // Kept apart from the staging, which GetData itself uses when a block is larger than 2 bytes.
  BYTE value[2] = {};
  DWORD done = 0;
  if (HRESULT st = GetData(value, 2, &done)) {
    ReportError(Step(L"I2CRead GetData 0x%X", reg + done).c_str(), st);
    return st;
  }
  *out = widthFlag == 1 ? value[0] : static_cast<WORD>(value[0] + value[1] * 256);
  return 0;
}

HRESULT CExtUnitBase::I2CWrite(DWORD widthFlag, DWORD reg, WORD value) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::I2CWrite");
  if (outcome) return 1;
  // The narrow form still sends two bytes, the second as zero.
  if (widthFlag == 1) value &= 0x00FF;
  if (HRESULT st = SetCmd(kI2CWriteReg.b, 3, static_cast<WORD>(reg), 2, static_cast<WORD>(reg >> 16))) {
    ReportError(L"I2CWrite SetCmd", st);
    return st;
  }
  const BYTE bytes[2] = {LOBYTE(value), HIBYTE(value)};
  DWORD done = 0;
  const HRESULT st = SetData(bytes, 2, &done);
  if (st) ReportError(Step(L"I2CWrite SetData 0x%X", reg + done).c_str(), st);
  return st;
}

// The slave address takes the place of the address in Move, and a length above 0xFFFF is refused
// because these rows do not split.
HRESULT CExtUnitBase::I2CGenRead(BYTE slave, DWORD len, BYTE* buf) { return Move(kGenRead, slave, len, buf, nullptr, nullptr); }
HRESULT CExtUnitBase::I2CGenWrite(BYTE slave, DWORD len, BYTE* buf) { return Move(kGenWrite, slave, len, buf, nullptr, nullptr); }
HRESULT CExtUnitBase::I2CSuperRead(BYTE slave, DWORD len, BYTE* buf) { return Move(kSuperRead, slave, len, buf, nullptr, nullptr); }
HRESULT CExtUnitBase::I2CSuperWrite(BYTE slave, DWORD len, BYTE* buf) { return Move(kSuperWrite, slave, len, buf, nullptr, nullptr); }

// Pieces of 64 bytes, each its own command (register, piece, slave).
HRESULT CExtUnitBase::LongTransfer(bool in, BYTE slave, DWORD reg, DWORD len, BYTE* buf) {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, in ? "CExtUnitBase::I2CLongRead" : "CExtUnitBase::I2CLongWrite");
  if (outcome) return 1;
  BYTE piece[kLongPiece];
  for (DWORD done = 0; done < len; done += kLongPiece) {
    // 150 bytes go as 64, 64 and 22.
    const DWORD n = std::min(kLongPiece, len - done);
    const bool last = done + n == len;
    // A 100-byte write at 0x8000 sends its first 64 bytes to 0x8000 and the last 36 to 0x8040 %
    // 0x8000 = 0x0040; a read keeps 0x8040.
    DWORD address = reg + done;
    // The device takes the last piece of a long write at its register modulo
    // 0x8000 (a one-piece write of exactly 64 bytes excepted); kept as the
    // device protocol has it until a caller shows otherwise.
    if (!in && last && !(done == 0 && n == kLongPiece)) address %= 0x8000;
    const BYTE* tmpl = in ? kI2CLongRead.b : kI2CLongWrite.b;
    if (HRESULT st = SetCmd(tmpl, 3, static_cast<WORD>(address), static_cast<WORD>(n), slave)) {
      ReportError(in ? L"I2CLongRead" : L"I2CLongWrite", st);
      return st;
    }
    std::memset(piece, 0, sizeof piece);
    if (!in) std::memcpy(piece, buf + done, n);
    DWORD moved = 0;
    const HRESULT st = in ? GetData(piece, n, &moved) : SetData(piece, n, &moved);
    if (st) {
      // The text shows the linear register, not the reduced address that may have been sent.
      ReportError(Step(in ? L"I2CLongRead GetData 0x%x" : L"I2CLongWrite SetData 0x%x", reg + done + moved).c_str(),
                  st);
      return st;
    }
    // Copied only after the whole piece has arrived; on failure buf keeps the earlier pieces.
    if (in) std::memcpy(buf + done, piece, n);
  }
  return 0;
}

// The two unnamed trailing values are ignored.
HRESULT CExtUnitBase::I2CLongRead(BYTE slave, DWORD reg, DWORD len, BYTE* buf, DWORD, DWORD) {
  return LongTransfer(true, slave, reg, len, buf);
}
HRESULT CExtUnitBase::I2CLongWrite(BYTE slave, DWORD reg, DWORD, DWORD len, const BYTE* buf, DWORD, DWORD) {
  return LongTransfer(false, slave, reg, len, const_cast<BYTE*>(buf));
}

HRESULT CExtUnitBase::OTP_Write(DWORD addr, DWORD len, WORD failBudget, const BYTE* buf, ZvProgressCb, void*) {
  // Reset first, so that GetLastStatus afterwards speaks of this write and not of an earlier
  // failure. Arguments refused by Move leave it 0, so check the result before the status.
  m_lastStatus = 0;
  // failBudget is sent as the third parameter; the progress callback is not passed on.
  const HRESULT st = Move(kOtpWrite, addr, len, const_cast<BYTE*>(buf), nullptr, nullptr, failBudget);
  // Without the lock no status was read, so it gets the same 255 that ReportError uses for that.
  if (st == 1) m_lastStatus = 255;
  return st;
}
HRESULT CExtUnitBase::OTP_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb, void*) {
  return Move(kOtpRead, addr, len, buf, nullptr, nullptr);
}
HRESULT CExtUnitBase::OTP_BlankCheck(DWORD addr, DWORD len, BYTE* buf) {
  return Move(kOtpBlank, addr, len, buf, nullptr, nullptr);
}

HRESULT CExtUnitBase::OTP_AllBlankCheck(DWORD param, DWORD len, BYTE* buf) {
  if (len > kMaxPiece) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::OTP_AllBlankCheck");
  if (outcome) return 1;
  // Here the second parameter stays 8 and len travels in the third, which is why len must fit in
  // 16 bits.
  if (HRESULT st = SetCmd(kOtpAllBlankCheck.b, 3, static_cast<WORD>(param), 8, static_cast<WORD>(len))) {
    ReportError(L"OTPAllBlankCheck SetCmd", st);
    return st;
  }
  DWORD done = 0;
  const HRESULT st = GetData(buf, len, &done);
  if (st) ReportError(Step(L"OTPAllBlankCheck GetData 0x%X", done).c_str(), st);
  return st;
}

HRESULT CExtUnitBase::OTP_ReadProgramFailAdr(DWORD len, BYTE* buf) {
  if (len > kMaxPiece) return E_INVALIDARG;
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::OTP_ReadProgramFailAdr");
  if (outcome) return 1;
  // Nothing is written over the template, so the command carries the count 0x13, that is 19,
  // whatever len is.
  if (HRESULT st = SetCmd(kOtpProgramFail.b, 0)) {
    ReportError(L"OTPPrgmFailAddr SetCmd", st);
    return st;
  }
  DWORD done = 0;
  const HRESULT st = GetData(buf, len, &done);
  if (st) ReportError(Step(L"OTPPrgmFailAddr GetData 0x%X", done).c_str(), st);
  return st;
}

HRESULT CExtUnitBase::OTPTestDec(DWORD addr, DWORD len, BYTE* buf) {
  return Move(kOtpTestDec, addr, len, buf, nullptr, nullptr);
}
HRESULT CExtUnitBase::OTPWriteTest(DWORD addr, DWORD param, DWORD len, const BYTE* buf) {
  // Just the low 16 bits of param are sent, as the third parameter.
  return Move(kOtpWriteTest, addr, len, const_cast<BYTE*>(buf), nullptr, nullptr, static_cast<WORD>(param));
}

// Gives 0 for a lock not taken, a failed request and a foreign identity alike; a failed request is
// also reported and sets m_lastStatus.
BOOL CExtUnitBase::DevQualify() {
  int outcome = 0;
  CSyncOperate lock(m_hMutex, &outcome, "CExtUnitBase::DevQualify");
  if (outcome) return 0;
  std::memset(m_staging, 0, 8);
  if (StagedBlock(kDevQualify.b, 0, 0, 0, true, L"DevQualify SetCmd", L"DevQualify GetData")) return 0;
  // Here the identity starts the block, unlike the vendor info, where it sits at offset 24.
  if (std::memcmp(m_staging, tv::kVendorIdentity, sizeof tv::kVendorIdentity) == 0) return 1;
  WinPrintf(L"Not vestrin device");
  return 0;
}
