#include "flows/MpFlow.h"

#include <win/sync.h>

#include "config/MemoryType.h"
#include "device/ZvCamApi.h"
#include "flows/BootCommand.h"
#include "flows/FlowStatus.h"
#include "flows/Retry.h"
#include "flows/TraceLog.h"

namespace {

constexpr DWORD kOpenFailPauseMs = 128;
constexpr WPARAM kEraseDoneProgress = 30;

}  // namespace

int CMpFlow::MP_OpenDevice(int nIndex) {
  CTraceLog trace(L"CMpFlow::MP_OpenDevice", 0, TRACE_CAT_FLOW);
  if (IsStopRequested()) return 0;
  if (m_dwDevHandle) {
    ZvCam_CloseDevice(m_dwDevHandle);
    SetDevHandle(0);
  }
  SetDevHandle(ZvCam_SelectDevice(static_cast<DWORD>(nIndex)));
  if (m_dwDevHandle) return 1;
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"MP_OpenDevice Fail %d\n", nIndex);
  Sleep(kOpenFailPauseMs);
  return 0;
}

int CMpFlow::MP_SendBootCommand(BYTE byCmd, BYTE byArg) {
  switch (byCmd) {
    case kBootCmdUpdateFW: return ResetToUpdateFW(byArg);
    case kBootCmdRom: {
      // The OTP code of a newer chip boots only with the key in place.
      const bool bRomText = m_strBootModeText == L"ROM" || m_strBootModeText == L"ROM&&OTP";
      // The flag and the text both come from SetDeviceFlags, so the identity step must have run on
      // this device before. The reset follows whatever the key write returns.
      if (m_dwDevFlag2 && g_nMemoryType.load() == 6 && bRomText) {
        const BYTE key = kOtpBootKey;
        WriteMem(kRegOtpBootKey, 1, &key);
      }
      return ResetToRom();
    }
    case kBootCmdRomV2: return ResetToRomV2();
    default: return 0;
  }
}

int CMpFlow::MP_ResetAndReopen(BYTE byCmd, BYTE byArg) {
  if (IsStopRequested()) return 0;
  const int r = MP_SendBootCommand(byCmd, byArg);
  if (r == 1) SetDevHandle(ZvCam_GetDevInst());
  return r;
}

int CMpFlow::MP_SPIWriteOnce(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf) {
  // A single try without a stop check, so this write goes out even while a stop is requested.
  return Retry(kRetryOnce, [&] {
    return m_dwDevHandle ? ZvCam_SPI_SF_Write(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags, nullptr, nullptr) : 0;
  });
}

int CMpFlow::MP_SPIWrite(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf) {
  // Up to eight tries without a pause. A stop seen after the third failure returns 0 and starts no
  // fourth try.
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_SPI_SF_Write(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags, nullptr, nullptr) : 0;
  });
}

int CMpFlow::MP_SPIRead(DWORD dwAddr, DWORD dwLen, BYTE* pBuf) {
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_SPI_SF_Read(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags, nullptr, nullptr) : 0;
  });
}

int CMpFlow::MP_EEP16Write(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf) {
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_I2C_EEP16_Write(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags, nullptr, nullptr) : 0;
  });
}

int CMpFlow::MP_EEP16Read(DWORD dwAddr, DWORD dwLen, BYTE* pBuf) {
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_I2C_EEP16_Read(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags, nullptr, nullptr) : 0;
  });
}

int CMpFlow::MP_EEP8Write(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf) {
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_I2C_EEP8_Write(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags) : 0;
  });
}

int CMpFlow::MP_EEP8Read(DWORD dwAddr, DWORD dwLen, BYTE* pBuf) {
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_I2C_EEP8_Read(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags) : 0;
  });
}

int CMpFlow::MP_NorWrite(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf) {
  return Retry(kRetryData, [&] {
    return m_dwDevHandle ? ZvCam_NorFlash_Write(m_dwDevHandle, dwAddr, dwLen, pBuf, m_dwLibFlags) : 0;
  });
}

int CMpFlow::MP_EEP16Erase(DWORD dwAddrUnused, DWORD dwLen) {
  // The erase always starts at 0; every caller erases from 0.
  (void)dwAddrUnused;
  // The pause follows the last failed try too, so three failures add 3 x 128 = 384 ms.
  const int r = Retry(kRetryErase, [&] {
    return m_dwDevHandle ? ZvCam_I2C_EEP16_Erase(m_dwDevHandle, 0, dwLen, m_dwLibFlags) : 0;
  });
  // This also stores 30 as the last status, so a caller must post its failure id after the erase
  // returns.
  PostToMainWnd(WM_MP_PROGRESS, kEraseDoneProgress, 0);
  return r;
}

int CMpFlow::MP_EEP8Erase(DWORD dwSize) {
  const int r = Retry(kRetryErase, [&] {
    return m_dwDevHandle ? ZvCam_I2C_EEP8_Erase(m_dwDevHandle, dwSize, m_dwLibFlags) : 0;
  });
  PostToMainWnd(WM_MP_PROGRESS, kEraseDoneProgress, 0);
  return r;
}

int CMpFlow::MP_ReadChipId() {
  m_byChipNibble[0] = 0;
  m_byChipNibble[1] = 0;
  if (!m_dwDevHandle) return 1;
  const ChipIdPair id = ReadChipIdBytes(0xFF);
  // The high nibble stays in place and is not shifted down: 0x5A is kept as 0x50. Without a device
  // both entries stay 0 and the result is still 1.
  m_byChipNibble[0] = id.b0 & 0xF0;
  m_byChipNibble[1] = id.b1 & 0xF0;
  return 1;
}
