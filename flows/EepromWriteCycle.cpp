// The EEPROM16 write cycle and its runner. The cycle traces its failure,
// sets the status id and returns 0; only the runner posts.
#include <cstring>

#include "flows/EepromConfigInfo.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"
#include "flows/StepFailure.h"
#include "flows/TraceLog.h"

namespace {

constexpr WORD kDcsLarge = 64, kDcsNormal = 8;
constexpr BYTE kCmdNewCode = 9;
// Byte 1 of an image whose block starts at the image start is the block's tag.
constexpr DWORD kBlockTagOffset = 1;

constexpr StepFailure kProtectOff = {L"Disable Write Protect Fail\n", spiid::kProtectOffFail};
constexpr StepFailure kWrite = {L"Write I2CEEP Fail\n", spiid::kEepWriteFail};
constexpr StepFailure kVerifyRead = {L"Read I2CEEP Fail\n", spiid::kEepReadFail};
constexpr StepFailure kCompare = {L"Check I2CEEP Fail\n", spiid::kCompareFail};
constexpr StepFailure kTag = {L"Write I2CEEP Tag Fail\n", spiid::kTagFail};
constexpr StepFailure kProtectOn = {L"Enable Write Protect Fail\n", spiid::kProtectOnFail};
constexpr StepFailure kReset = {L"Device ResetToRom Fail\n", spiid::kResetFail};



}  // namespace

int CMpFlow_Eeprom::EE16_Update(BYTE* pImage, DWORD dwLen) {
  if (!AllocReadBuffer(dwLen)) {
    PostToMainWnd(WM_MP_FAIL, spiid::kNoMemory, 0);
    return 0;
  }
  return EE16_RunUpdate(pImage, dwLen);
}

int CMpFlow_Eeprom::EE16_RunUpdate(BYTE* pImage, DWORD dwLen) {
  if (IsStopRequested()) {
    PostToMainWnd(WM_MP_FAIL, spiid::kResetFail, 0);
    return 0;
  }
  INT32 status = spiid::kResetFail;
  if (const int r = EE16_UpdateEx_Cmd2(pImage, dwLen, status)) return r;
  ChangeDataControlSize(kDcsNormal);
  MP_EEPWriteProtectOn();
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}

// The image is written with its block's tag blank and tagged only after it
// compared equal, so an interrupted write never leaves a tagged half image.
int CMpFlow_Eeprom::EE16_UpdateEx_Cmd2(BYTE* pImage, DWORD dwLen, INT32& nStatus) {
  CTraceLog trace(L"CMpFlow_Eeprom::EE16_UpdateEx_Cmd2", 0, TRACE_CAT_FLOW);
  if (!MP_EEPWriteProtectOff()) return FailStep(trace, kProtectOff, nStatus);
  if (ResetOptionSet(kResetOptDataCtl64)) ChangeDataControlSize(kDcsLarge);
  if (ResetOptionSet(kResetOptWriteSteps)) {
    if (dwLen > kBlockTagOffset) pImage[kBlockTagOffset] = 0xFF;
    if (!MP_EEP16WriteImage(pImage, dwLen)) return FailStep(trace, kWrite, nStatus);
    // The read-back buffer is the one EE16_Update made; a shorter one is no read.
    if (GetReadBackSize() < dwLen || !MP_EEP16VerifyRead(m_vecReadBack.data(), dwLen))
      return FailStep(trace, kVerifyRead, nStatus);
    if (std::memcmp(pImage, m_vecReadBack.data(), dwLen) != 0) return FailStep(trace, kCompare, nStatus);
    if (!MP_EEP16WriteTag()) return FailStep(trace, kTag, nStatus);
  }
  if (ResetOptionSet(kResetOptDataCtl64)) ChangeDataControlSize(kDcsNormal);
  if (!MP_EEPWriteProtectOn()) return FailStep(trace, kProtectOn, nStatus);
  if (ResetOptionSet(kResetOptNewCode)) {
    PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
    if (!MP_ResetAndReopen(kCmdNewCode, 0)) return FailStep(trace, kReset, nStatus);
  }
  return 1;
}
