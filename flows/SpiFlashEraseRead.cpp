// Erase of the whole SPI flash and the read of it into the read-back buffer;
// both post their own failures.
#include "device/ZvCamApi.h"
#include "flows/FlashInfo.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"

namespace {

constexpr DWORD kSimulateOtpSize = 0x4000;
constexpr WORD kDcsLarge = 64, kDcsNormal = 8;
constexpr BYTE kCmdNewCode = 9;

// Returning 0 lets a caller post the failure and leave in a single return statement.
int PostFail(INT32 status) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}

}  // namespace

int CMpFlow_Flash::FF_Erase() {
  // A newer chip running from its ROM keeps the ROM's own blocks.
  const bool romMode = m_dwDevFlag2 && (m_strBootModeText == L"ROM&&SPI" || m_strBootModeText == L"ROM&&OTP");
  if (!MP_SPIWriteProtectOff()) return PostFail(spiid::kProtectOffFail);
  // The 0 only leaves the choice to EraseTry: IC types other than 23, 26 and 30 still get a chip
  // erase.
  if (!MP_EraseSPIFlash(romMode ? 0 : 1, 0)) return PostFail(spiid::kEraseFail);
  if (!MP_SPIWriteProtectOn()) return PostFail(spiid::kProtectOnFail);
  // ROM mode falls through to the reset even when the new-code option is off.
  if (!romMode && !(g_dwResetOption.load() & kResetOptNewCode)) return 1;

  PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
  if (romMode) m_dwLibFlags |= ZV_FLAG_CAPS_KNOWN;
  const int r = MP_ResetAndReopen(kCmdNewCode, 0);
  if (romMode) m_dwLibFlags &= ~static_cast<DWORD>(ZV_FLAG_CAPS_KNOWN);
  return r ? 1 : PostFail(spiid::kResetFail);
}

int CMpFlow_Flash::FF_Read() {
  const DWORD len = g_dwRomSize;
  if (!FF_NewReadBack(len)) return PostFail(spiid::kNoMemory);
  // This flag and the large control size serve the transfer alone. Later steps do not return
  // early, so a failed read or reset also reaches the restoring lines at the end.
  m_dwLibFlags |= ZV_FLAG_FORCE_XU;
  ChangeDataControlSize(kDcsLarge);
  int r = MP_SPIReadImage(m_vecReadBack.data(), len);
  if (!r) {
    PostFail(spiid::kReadFail);
  } else if (m_dwDevFlag2 && len == kSimulateOtpSize && m_byBootMode != 0) {
    PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
    m_dwLibFlags |= ZV_FLAG_CAPS_KNOWN;
    r = MP_ResetAndReopen(kCmdNewCode, 0);
    m_dwLibFlags &= ~static_cast<DWORD>(ZV_FLAG_CAPS_KNOWN);
    if (!r) PostFail(spiid::kResetFail);
  }
  ChangeDataControlSize(kDcsNormal);
  m_dwLibFlags &= ~static_cast<DWORD>(ZV_FLAG_FORCE_XU);
  return r;
}
