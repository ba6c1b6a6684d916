// The I2C EEPROM's primitives: its write-protect pin and the 8-byte chunk
// loops of both addressing widths, each a band of the progress bar.
#include <algorithm>

#include "device/ZvCamApi.h"
#include "flows/MpFlow3.h"
#include "flows/SpiFlash.h"

namespace {

constexpr DWORD kEepChunk = 8;
constexpr DWORD kEep8BlankLength = 64;
constexpr ProgressBand kEepWrite = {50, 20};
constexpr ProgressBand kEepVerify = {70, 20};
constexpr ProgressBand kEepBlank = {30, 20};

// Output enables 0xFEA0/0xFEA1, levels 0xFEA6/0xFEA7: off drives the WP pin
// low, on releases it to the board's pull-up. Read all four, then write in
// this order.
constexpr DWORD kWpRegs[4] = {0xFEA0, 0xFEA6, 0xFEA1, 0xFEA7};
constexpr BYTE kOffSet[4] = {0x20, 0, 0x02, 0};
constexpr BYTE kOffClear[4] = {0, 0x20, 0, 0x02};
constexpr BYTE kOnSet[4] = {0, 0x01, 0, 0x01};
constexpr BYTE kOnClear[4] = {0x20, 0, 0x02, 0};

}  // namespace

int CMpFlow3::DriveEepromWriteProtect(const BYTE* pSet, const BYTE* pClear) {
  BYTE v[4] = {};
  for (int i = 0; i < 4; ++i)
    if (ReadMem(kWpRegs[i], 1, &v[i]) != 1) return 0;
  int r = 0;
  for (int i = 0; i < 4; ++i) {
    const BYTE b = static_cast<BYTE>((v[i] & ~pClear[i]) | pSet[i]);
    if ((r = WriteMem(kWpRegs[i], 1, &b)) != 1) return 0;
  }
  return r;
}

int CMpFlow3::MP_EEPWriteProtectOff() { return DriveEepromWriteProtect(kOffSet, kOffClear); }
int CMpFlow3::MP_EEPWriteProtectOn() { return DriveEepromWriteProtect(kOnSet, kOnClear); }

int CMpFlow3::MP_EEP16WriteImage(const BYTE* pData, DWORD dwLen) {
  return RunChunks(
      spiid::kDownload, kEepWrite, dwLen, [&](DWORD o, DWORD n) { return MP_EEP16Write(o, n, pData + o) == 1; },
      kEepChunk);
}

int CMpFlow3::MP_EEP16ReadImage(BYTE* pBuf, DWORD dwLen) {
  return RunChunks(
      spiid::kRead, spiband::kRead, dwLen, [&](DWORD o, DWORD n) { return MP_EEP16Read(o, n, pBuf + o) == 1; },
      kEepChunk);
}

int CMpFlow3::MP_EEP16VerifyRead(BYTE* pBuf, DWORD dwLen) {
  return RunChunks(
      spiid::kVerify, kEepVerify, dwLen, [&](DWORD o, DWORD n) { return MP_EEP16Read(o, n, pBuf + o) == 1; },
      kEepChunk);
}

int CMpFlow3::MP_EEP16WriteTag() {
  PostToMainWnd(WM_MP_STATUS, spiid::kWriteTag, 0);
  return m_dwDevHandle ? ZvCam_I2C_EEP16_WriteTag(m_dwDevHandle, m_dwLibFlags) : 0;
}

int CMpFlow3::MP_EEP8WriteImage(const BYTE* pData, DWORD dwLen) {
  return RunChunks(
      spiid::kDownload, kEepWrite, dwLen, [&](DWORD o, DWORD n) { return MP_EEP8Write(o, n, pData + o) == 1; },
      kEepChunk);
}

int CMpFlow3::MP_CheckEEP8Empty(BYTE* pBuf) {
  const int read = RunChunks(
      spiid::kCheckEmpty, kEepBlank, kEep8BlankLength,
      [&](DWORD o, DWORD n) { return MP_EEP8Read(o, n, pBuf + o) == 1; }, kEepChunk);
  if (read != 1) return 0;
  return std::all_of(pBuf, pBuf + kEep8BlankLength, [](BYTE b) { return b == 0xFF; }) ? read : 0;
}

int CMpFlow3::MP_EEP8ReadImage(BYTE* pBuf, DWORD dwLen) {
  return RunChunks(
      spiid::kRead, spiband::kRead, dwLen, [&](DWORD o, DWORD n) { return MP_EEP8Read(o, n, pBuf + o) == 1; },
      kEepChunk);
}

int CMpFlow3::MP_EEP8WriteTag() {
  PostToMainWnd(WM_MP_STATUS, spiid::kWriteTag, 0);
  return m_dwDevHandle ? ZvCam_I2C_EEP8_WriteTag(m_dwDevHandle, m_dwLibFlags) : 0;
}
