// CMpFlow2: the SPI-flash layer of the flow chain.
#pragma once
#include "flows/MpFlow.h"

class CMpFlow2 : public CMpFlow {
 public:
  // 1 when the status register reads not busy after the release.
  int MP_SPIWriteProtectOff();
  // 1, or 0 when a register access, the status write or the busy wait fails.
  int MP_SPIWriteProtectOn();
  // Up to 3 tries; 1 when one succeeded. Posts "Erasing", then progress 5.
  int MP_EraseSPIFlash(BYTE byChipErase, DWORD dwLen);
  // The chunk loops: 1 when every chunk was moved; 0 for length 0, a failed
  // chunk or a stop.
  int MP_SPIWriteImage(const BYTE* pData, DWORD dwLen);
  // 1 when everything read is 0xFF.
  int MP_CheckSPIFlashEmpty(BYTE* pBuf, DWORD dwLen);
  // pBuf holds a copy of the image; the caller compares.
  int MP_SPIVerifyRead(BYTE* pBuf, DWORD dwLen);
  // From device address 0 whatever the IC type.
  int MP_SPIReadImage(BYTE* pBuf, DWORD dwLen);
  int MP_SPIWriteTag();

  // Brings the device into its ROM code: 1 when it runs its ROM (or needed
  // no reset), 0 after a failed reset or a stop. It lives here rather than in
  // CMpFlow because an SPI-boot chip needs the write protection released.
  int MP_ResetToRomCode();

 protected:
  // Group D's wiring probe; the other groups have one wiring.
  bool ProbeWriteProtectVariant();
  // One pass of the WP# registers: both bits set (release) or first set and
  // second cleared (protect).
  bool DriveWriteProtectPins(DWORD dwFirst, DWORD dwSecond, BYTE byBit, bool bRelease);
  enum class SrWait { kReady, kTimeOut, kReadFailed };
  SrWait WaitWhileSpiBusy();
  BOOL EraseTry(BYTE byChipErase, DWORD dwLen, DWORD dwTimeOutMs);
};
