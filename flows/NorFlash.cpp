// The NOR-flash primitives and download. A failing step posts its id and
// the download goes straight to the status refresh.
#include <win/sync.h>

#include <algorithm>
#include <cstring>

#include "device/ZvCamApi.h"
#include "flows/FlashInfo.h"
#include "flows/ResetOption.h"
#include "flows/Retry.h"
#include "flows/SpiFlash.h"

namespace {

constexpr WPARAM kNorEraseDone = 30;
// Each band begins where the one before ends: 30 + 20 = 50, 50 + 20 = 70, and the verify ends at
// 90. The 100 is posted only on a pass.
constexpr ProgressBand kNorBlank = {30, 20};
constexpr ProgressBand kNorWrite = {50, 20};
constexpr ProgressBand kNorVerify = {70, 20};
constexpr INT32 kDownloadPass = 41755;
constexpr BYTE kCmdNewCode = 9;

int PostFail(INT32 status) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}


}  // namespace

int CMpFlow4::MP_EraseNorFlash() {
  const BOOL r = Retry(kRetryErase, [&] { return m_dwDevHandle ? ZvCam_NorFlash_Erase(m_dwDevHandle, m_dwLibFlags) : 0; });
  PostToMainWnd(WM_MP_PROGRESS, kNorEraseDone, 0);
  // Callers test the result with !, so any library value other than 1 must become 0 or it would
  // count as success.
  return r == 1 ? 1 : 0;
}

int CMpFlow4::MP_NorWriteImage(const BYTE* pData, DWORD dwLen) {
  return RunChunks(spiid::kDownload, kNorWrite, dwLen,
                   [&](DWORD o, DWORD n) { return MP_NorWrite(o, n, pData + o) == 1; });
}

int CMpFlow4::MP_NorVerifyRead(BYTE* pBuf, DWORD dwLen) {
  return RunChunks(spiid::kVerify, kNorVerify, dwLen, [&](DWORD o, DWORD n) { return MP_SPIRead(o, n, pBuf + o) == 1; });
}

int CMpFlow4::MP_CheckNorFlashEmpty(BYTE* pBuf, DWORD dwLen) {
  const int read = RunChunks(spiid::kCheckEmpty, kNorBlank, dwLen,
                             [&](DWORD o, DWORD n) { return MP_SPIRead(o, n, pBuf + o) == 1; });
  // The buffer is scanned only after a complete read; one byte of 0xFE is enough to fail.
  return read == 1 && std::all_of(pBuf, pBuf + dwLen, [](BYTE b) { return b == 0xFF; }) ? 1 : 0;
}

int CMpFlow4::MP_NorWriteTag() {
  PostToMainWnd(WM_MP_STATUS, spiid::kWriteTag, 0);
  return m_dwDevHandle ? ZvCam_NorFlash_WriteTag(m_dwDevHandle, m_dwLibFlags) : 0;
}

int CFlashInfo::NOR_Download() {
  const DWORD len = GetFileImageSize();
  auto steps = [&]() -> int {
    if (!FF_NewReadBack(len)) return PostFail(spiid::kNoMemory);
    if (!MP_OpenRomDevice()) return 0;
    if (!MP_EraseNorFlash()) return PostFail(spiid::kEraseFail);
    if (ResetOptionSet(kResetOptBlankCheck) && !MP_CheckNorFlashEmpty(m_vecReadBack.data(), len))
      return PostFail(spiid::kBlankFail);
    if (ResetOptionSet(kResetOptWriteSteps)) {
      if (!MP_NorWriteImage(m_vecFileImage.data(), len)) return PostFail(spiid::kWriteFail);
      if (!MP_NorVerifyRead(m_vecReadBack.data(), len)) return PostFail(spiid::kReadFail);
      if (std::memcmp(m_vecFileImage.data(), m_vecReadBack.data(), len) != 0) return PostFail(spiid::kCompareFail);
      if (!m_dwBlockAtStart && !MP_NorWriteTag()) return PostFail(spiid::kTagFail);
    }
    if (ResetOptionSet(kResetOptNewCode)) {
      PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
      if (!MP_ResetAndReopen(kCmdNewCode, 0)) return PostFail(spiid::kResetFail);
    }
    PostToMainWnd(WM_MP_PROGRESS, 100, 0);
    PostToMainWnd(WM_MP_PASS, kDownloadPass, 0);
    return 1;
  };
  const int result = steps();
  RefreshDeviceStatus();
  return result;
}
