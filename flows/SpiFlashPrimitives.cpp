// The SPI flash's erase and its chunked transfers: write, blank check,
// verify read and plain read, each a band of the progress bar.
#include <win/sync.h>

#include <algorithm>

#include "config/IniFile.h"
#include "config/Settings.h"
#include "config/SettingsKeys.h"
#include "device/ZvCamApi.h"
#include "flows/MpFlow2.h"
#include "flows/Retry.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

namespace {

constexpr DWORD kIC23Block = 0x10000;
constexpr DWORD kBlockSize = 0x10000;
constexpr DWORD kSampleStride = 16384;
constexpr DWORD kRegIC30Layout = 0x0409;
constexpr BYTE kIC30BlockErase = 0x80;

int IniInt(const IntSetting& s) { return g_pConfigFile ? g_pConfigFile->GetInt(s.def, cfg::kSection, s.key) : s.def; }
bool AllBlank(const BYTE* p, DWORD n) { return std::all_of(p, p + n, [](BYTE b) { return b == 0xFF; }); }

}  // namespace

// IC types 23, 26 and 30 keep the ROM's own code in the flash and erase
// only the blocks of the image.
BOOL CMpFlow2::EraseTry(BYTE byChipErase, DWORD dwLen, DWORD dwTimeOutMs) {
  if (!m_dwDevHandle) return 0;
  const BYTE ic = CurrentICType();
  const bool chip = byChipErase || (ic != 23 && ic != 26 && ic != 30) ||
                    (ic == 30 && !(ReadRegByte(kRegIC30Layout, 0) & kIC30BlockErase));
  if (chip) return ZvCam_SPI_SF_EraseChip(m_dwDevHandle, m_dwLibFlags, dwTimeOutMs);
  if (ic == 23) return ZvCam_SPI_SF_EraseBlock(m_dwDevHandle, kIC23Block, 0);
  if (ic == 30) return ZvCam_SPI_SF_EraseBlock(m_dwDevHandle, 0, 0);
  const DWORD blocks = dwLen >> 16;
  if (blocks == 0) return 0;
  for (DWORD i = 0; i < blocks; ++i)
    if (ZvCam_SPI_SF_EraseBlock(m_dwDevHandle, dwLen + i * kBlockSize, 1) != 1) return 0;
  return 1;
}

int CMpFlow2::MP_EraseSPIFlash(BYTE byChipErase, DWORD dwLen) {
  const DWORD timeOut = static_cast<DWORD>(IniInt(cfg::kEraseTimeOut));
  const DWORD commandTime = static_cast<DWORD>(IniInt(cfg::kEraseCommandTime));
  PostToMainWnd(WM_MP_STATUS, spiid::kErasing, 0);
  const BOOL r = Retry(kRetryErase, [&] { return EraseTry(byChipErase, dwLen, timeOut); });
  Sleep(commandTime);
  PostToMainWnd(WM_MP_PROGRESS, spiband::kEraseDone, 0);
  return r == 1 ? 1 : 0;
}

int CMpFlow2::MP_SPIWriteImage(const BYTE* pData, DWORD dwLen) {
  const BYTE ic = CurrentICType();
  return RunChunks(spiid::kDownload, spiband::kWrite, dwLen, [&](DWORD o, DWORD n) {
    return MP_SPIWrite(SpiDeviceAddress(ic, o, dwLen), n, pData + o) == 1;
  });
}

// Outside IC types 23 and 26 one chunk in every 16 KB is read and the rest
// taken as blank: the verify read and the compare catch what it misses.
int CMpFlow2::MP_CheckSPIFlashEmpty(BYTE* pBuf, DWORD dwLen) {
  CTraceLog trace(L"CMpFlow2::MP_CheckSPIFlashEmpty", 0, TRACE_CAT_FLOW);
  const BYTE ic = CurrentICType();
  const bool full = IsOffsetICType(ic);
  const int read = RunChunks(spiid::kCheckEmpty, spiband::kBlank, dwLen, [&](DWORD o, DWORD n) {
    if (!full && o % kSampleStride) {
      std::fill(pBuf + o, pBuf + o + n, 0xFF);
      return true;
    }
    if (MP_SPIRead(SpiDeviceAddress(ic, o, dwLen), n, pBuf + o) == 1) return true;
    CTraceLog::PrintRaw(trace, L"----------------: ");
    CTraceLog::PrintRaw(trace, L"Read Flash Code Fail\n");
    return false;
  });
  if (read != 1) return 0;
  return AllBlank(pBuf, dwLen) ? 1 : 0;
}

// Every chunk is read back, also those blank in the image: an unsampled
// chunk the erase missed must not pass the compare.
int CMpFlow2::MP_SPIVerifyRead(BYTE* pBuf, DWORD dwLen) {
  const BYTE ic = CurrentICType();
  return RunChunks(spiid::kVerify, spiband::kVerify, dwLen, [&](DWORD o, DWORD n) {
    return MP_SPIRead(SpiDeviceAddress(ic, o, dwLen), n, pBuf + o) == 1;
  });
}

int CMpFlow2::MP_SPIReadImage(BYTE* pBuf, DWORD dwLen) {
  return RunChunks(spiid::kRead, spiband::kRead, dwLen,
                   [&](DWORD o, DWORD n) { return MP_SPIRead(o, n, pBuf + o) == 1; });
}

int CMpFlow2::MP_SPIWriteTag() {
  PostToMainWnd(WM_MP_STATUS, spiid::kWriteTag, 0);
  return m_dwDevHandle ? ZvCam_SPI_SF_WriteTag(m_dwDevHandle, m_dwLibFlags) : 0;
}
