// The SPI-flash write cycles and their runners. A cycle traces its failure,
// sets the status id and returns 0; only the runner posts, so every failure
// is reported once.
#include <win/console.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "config/Settings.h"
#include "config/SettingsKeys.h"
#include "device/ZvCamApi.h"
#include "flows/FlashInfo.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"
#include "flows/StepFailure.h"
#include "flows/TraceLog.h"

namespace {

constexpr DWORD kSimulateOtpSize = 0x4000;
constexpr WORD kDcsLarge = 64, kDcsNormal = 8;
constexpr DWORD kForceUpdateMarker = 4112;
constexpr size_t kFlagForceUpdate1 = 2, kFlagForceUpdate2 = 3;
constexpr BYTE kCmdNewCode = 9;

constexpr StepFailure kProtectOff = {L"Disable Write Protect Fail\n", spiid::kProtectOffFail};
constexpr StepFailure kErase = {L"Erase Flash Fail\n", spiid::kEraseFail};
constexpr StepFailure kBlank = {L"Check Flash Empty Fail\n", spiid::kBlankFail};
constexpr StepFailure kWrite = {L"Write Flash Code Fail\n", spiid::kWriteFail};
constexpr StepFailure kVerifyRead = {L"Read Flash Code Fail\n", spiid::kReadFail};
constexpr StepFailure kCompare = {L"Check Flash Code Fail\n", spiid::kCompareFail};
constexpr StepFailure kTag = {L"Write Tag Fail\n", spiid::kTagFail};
constexpr StepFailure kProtectOn = {L"Enable Write Protect Fail\n", spiid::kProtectOnFail};
constexpr StepFailure kReset = {L"Devcie ResetToCache Fail\n", spiid::kResetFail};
constexpr StepFailure kNotCache = {L"Device is not in cache mode\n", spiid::kNotCacheMode};



// The first 16 bytes the blank check read, as two lines; bytes past the
// buffer show as 0.
void PrintBlankFailure(const std::vector<BYTE>& rb) {
  BYTE b[16] = {};
  // The min keeps the copy inside a read-back buffer shorter than 16 bytes.
  std::copy_n(rb.begin(), std::min<size_t>(rb.size(), sizeof b), b);
  CString first, second;
  first.Format(L"Byte0~8 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x", b[0], b[1], b[2], b[3], b[4],
               b[5], b[6], b[7]);
  second.Format(L"Byte9~16 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x 0x%02x", b[8], b[9], b[10], b[11],
                b[12], b[13], b[14], b[15]);
  WinPrintf(L"Fail %s\n", first.GetString());
  WinPrintf(L"Fail %s\n", second.GetString());
}

}  // namespace

// Sizes and zeroes the buffer, dropping earlier contents. If memory runs out the buffer is left
// empty, so no data of a previous read remains in it.
bool CMpFlow_Flash::FF_NewReadBack(DWORD dwLen) {
  try {
    m_vecReadBack.assign(dwLen, 0);
  } catch (const std::bad_alloc&) {
    m_vecReadBack.clear();
    return false;
  }
  return true;
}

// Both cycles copy, read and compare dwLen bytes in m_vecReadBack without checking its size, so
// the allocation has to come first. A 16 KB image on a newer chip takes the simulated-OTP path;
// any other combination takes the standard one.
int CMpFlow_Flash::FF_Update(BYTE* pImage, DWORD dwLen) {
  if (!FF_NewReadBack(dwLen)) {
    PostToMainWnd(WM_MP_FAIL, spiid::kNoMemory, 0);
    return 0;
  }
  if (m_dwDevFlag2 && dwLen == kSimulateOtpSize) return FF_RunSimulateOTP(pImage, dwLen);
  return FF_RunStandard(pImage, dwLen);
}

int CMpFlow_Flash::FF_RunStandard(BYTE* pImage, DWORD dwLen) {
  // A stop seen before the cycle begins touches nothing on the device and is posted with the reset
  // status.
  if (IsStopRequested()) {
    PostToMainWnd(WM_MP_FAIL, spiid::kResetFail, 0);
    return 0;
  }
  INT32 status = spiid::kResetFail;
  if (const int r = FF_UpdateEx_Standard(pImage, dwLen, status)) return r;
  // A cycle can fail with the control size still large and the protection still off, so both are
  // put back here. The protect result is ignored: the status posted must be that of the step that
  // failed first.
  ChangeDataControlSize(kDcsNormal);
  MP_SPIWriteProtectOn();
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}

int CMpFlow_Flash::FF_RunSimulateOTP(BYTE* pImage, DWORD dwLen) {
  if (IsStopRequested()) {
    PostToMainWnd(WM_MP_FAIL, spiid::kResetFail, 0);
    return 0;
  }
  // The image is built before the cycle starts, so a build failure leaves the flash unerased.
  if (!BuildSimulateOTPImage(std::span<BYTE>(pImage, dwLen))) {
    PostToMainWnd(WM_MP_FAIL, spiid::kImageNotBuilt, 0);
    return 0;
  }
  INT32 status = spiid::kResetFail;
  if (const int r = FF_UpdateEx_ForSimulateOTP(pImage, dwLen, status)) return r;
  ChangeDataControlSize(kDcsNormal);
  MP_SPIWriteProtectOn();
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}

int CMpFlow_Flash::FF_UpdateEx_Standard(BYTE* pImage, DWORD dwLen, INT32& nStatus) {
  CTraceLog trace(L"CMpFlow_Flash::FF_UpdateEx_Standard", 0, TRACE_CAT_FLOW);
  const BYTE ic = CurrentICType();
  const DWORD tag = CurrentTagAddress();
  const bool writeSteps = ResetOptionSet(kResetOptWriteSteps);
  // The tag is two bytes of the image: refuse an address outside it before
  // anything is erased.
  if ((m_dwDevFlag2 || writeSteps) && (dwLen < 2 || tag > dwLen - 2)) return FailStep(trace, kTag, nStatus);
  if (m_dwDevFlag2) pImage[tag] = pImage[tag + 1] = 0xFF;

  if (!MP_SPIWriteProtectOff()) return FailStep(trace, kProtectOff, nStatus);
  if (!MP_EraseSPIFlash(0, dwLen)) return FailStep(trace, kErase, nStatus);
  if (ResetOptionSet(kResetOptDataCtl64)) ChangeDataControlSize(kDcsLarge);
  if (ResetOptionSet(kResetOptBlankCheck) && !MP_CheckSPIFlashEmpty(m_vecReadBack.data(), dwLen)) {
    PrintBlankFailure(m_vecReadBack);
    return FailStep(trace, kBlank, nStatus);
  }
  if (writeSteps) {
    // The tag goes in last, after the whole image compared equal.
    const BYTE kept[2] = {pImage[tag], pImage[tag + 1]};
    pImage[tag] = pImage[tag + 1] = 0xFF;
    if (!MP_SPIWriteImage(pImage, dwLen)) return FailStep(trace, kWrite, nStatus);
    std::memcpy(m_vecReadBack.data(), pImage, dwLen);
    if (!MP_SPIVerifyRead(m_vecReadBack.data(), dwLen)) return FailStep(trace, kVerifyRead, nStatus);
    if (std::memcmp(pImage, m_vecReadBack.data(), dwLen) != 0) return FailStep(trace, kCompare, nStatus);
    if (!m_dwBlockAtStart && !m_dwDevFlag2) {
      pImage[tag] = kept[0];
      pImage[tag + 1] = kept[1];
      if (MP_SPIWrite(tag, 2, pImage + tag) != 1) return FailStep(trace, kTag, nStatus);
    }
  }
  if (ResetOptionSet(kResetOptDataCtl64)) ChangeDataControlSize(kDcsNormal);
  if (!MP_SPIWriteProtectOn()) return FailStep(trace, kProtectOn, nStatus);

  const BYTE bootMode = ReadRegByte(kRegBootMode, 0);
  if (ic == 26 && m_dwFlags[kFlagForceUpdate2] && bootMode == kBootModeSpi && !FF_EcdsaPassed()) {
    // Code that failed its check must not boot: clear its tag in the flash.
    const BYTE zeros[4] = {};
    MP_SPIWriteProtectOff();
    MP_SPIWriteOnce(tag, sizeof zeros, zeros);
    MP_SPIWriteProtectOn();
    nStatus = spiid::kEcdsaFail;
    return 0;
  }
  if ((ic == 23 || ic == 26) && m_dwFlags[kFlagForceUpdate1]) {
    const BYTE zeros[4] = {};
    MP_SPIWriteProtectOff();
    if (m_dwDevHandle)
      ZvCam_SPI_SF_Write(m_dwDevHandle, kForceUpdateMarker, sizeof zeros, zeros, m_dwLibFlags, nullptr, nullptr);
    MP_SPIWriteProtectOn();
  }
  if (!ResetOptionSet(kResetOptNewCode)) return 1;

  PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
  if (!FF_ConfirmReboot(ic)) return 1;
  if (!MP_ResetAndReopen(kCmdNewCode, 0)) return FailStep(trace, kReset, nStatus);
  if (writeSteps) {
    int cache = 0;
    IsCacheMode(cache);
    if (!cache) return FailStep(trace, kNotCache, nStatus);
  }
  return 1;
}

int CMpFlow_Flash::FF_UpdateEx_ForSimulateOTP(BYTE* pImage, DWORD dwLen, INT32& nStatus) {
  CTraceLog trace(L"CMpFlow_Flash::FF_UpdateEx_ForSimulateOTP", 0, TRACE_CAT_FLOW);
  if (!MP_SPIWriteProtectOff()) return FailStep(trace, kProtectOff, nStatus);
  if (!MP_EraseSPIFlash(0, 0)) return FailStep(trace, kErase, nStatus);
  if (ResetOptionSet(kResetOptDataCtl64)) ChangeDataControlSize(kDcsLarge);
  if (!MP_SPIWriteImage(pImage, dwLen)) return FailStep(trace, kWrite, nStatus);
  std::memcpy(m_vecReadBack.data(), pImage, dwLen);
  if (!MP_SPIVerifyRead(m_vecReadBack.data(), dwLen)) return FailStep(trace, kVerifyRead, nStatus);
  if (std::memcmp(pImage, m_vecReadBack.data(), dwLen) != 0) return FailStep(trace, kCompare, nStatus);
  if (ResetOptionSet(kResetOptDataCtl64)) ChangeDataControlSize(kDcsNormal);
  if (!MP_SPIWriteProtectOn()) return FailStep(trace, kProtectOn, nStatus);
  if (!ResetOptionSet(kResetOptNewCode)) return 1;

  PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
  // From the ROM the reopen keeps the capabilities it already knows.
  const bool cached = m_byBootMode == 1;
  if (cached) m_dwLibFlags |= ZV_FLAG_CAPS_KNOWN;
  const int r = MP_ResetAndReopen(kCmdNewCode, 0);
  if (cached) m_dwLibFlags &= ~static_cast<DWORD>(ZV_FLAG_CAPS_KNOWN);
  if (!r) return FailStep(trace, kReset, nStatus);
  return 1;
}
