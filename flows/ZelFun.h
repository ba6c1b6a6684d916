// The bottom of the flow chain: the device handle and flags word every
// device-library call takes, and thin wrappers over the flat device API that
// supply them. Without a device a wrapper sends nothing and returns 0.
#pragma once
#include <win/types.h>

#include <atomic>

#include "flows/ChipSets.h"
#include "flows/StatusPage.h"

class CZelLibExternalUse {
 public:
  // The device instance ZvCam_SelectDevice returned; 0 = no device open.
  // The worker stores it with SetDevHandle (a reset replaces it); another
  // thread (the dialog's device-change handler) reads it with GetDevHandle.
  DWORD m_dwDevHandle = 0;
  DWORD GetDevHandle() const { return std::atomic_ref<DWORD>(const_cast<DWORD&>(m_dwDevHandle)).load(); }
  void SetDevHandle(DWORD dwHandle) { std::atomic_ref<DWORD>(m_dwDevHandle).store(dwHandle); }
  // Flags of every flat call; bit 0x20 (ZV_FLAG_FORCE_XU) forces the extension unit.
  DWORD m_dwLibFlags = 0;
};

class CStatusInfo {};

// Registers the base layer reads and writes.
inline constexpr DWORD kRegChipId = 0xFE21;  // two bytes: b0, then b1 at 0xFE22
inline constexpr DWORD kRegBootMode = 0xC2A8;
inline constexpr DWORD kRegAltBootMode = 0xC2A6;
inline constexpr DWORD kRegOtpBootKey = 0xFFC6;
inline constexpr BYTE kOtpBootKey = 0x2A;

// "Wait Time" of the configuration (default 5000 ms): the reconnect wait of a reset.
DWORD GetResetWaitTime();

class CZelFun : public CZelLibExternalUse, public CStatusInfo {
 public:
  BOOL ReadMem(DWORD dwAddr, DWORD dwLen, BYTE* pBuf);
  // Writes exactly one byte, whatever the length says; every caller writes one.
  BOOL WriteMem(DWORD dwAddr, DWORD dwLenUnused, const BYTE* pBuf);
  BOOL ChangeDataControlSize(WORD wSize);
  BOOL OTPRead(DWORD dwAddr, DWORD dwLen, BYTE* pBuf);
  // The three resets replace the handle with the reopened device's instance.
  BOOL ResetToUpdateFW(BYTE byArg);
  BOOL ResetToRom();
  BOOL ResetToRomV2();
  // Always 1; nFlag is 1 when the device runs from its cache (code RAM).
  int IsCacheMode(int& nFlag);
  // The result of the status-page read; nKind the active entry's code kind.
  int GetCodeKind(int& nKind);

 protected:
  // Status page 0, zero-filled before the read; the read's result.
  BOOL ReadStatusPage0(StatusPage0& page);
  BOOL ReadStatusPage128(StatusPage128& page);
  // The chip id, the preset's bytes where it cannot be read.
  ChipIdPair ReadChipIdBytes(BYTE byPreset);
  // One byte of a register, the preset where it cannot be read.
  BYTE ReadRegByte(DWORD dwAddr, BYTE byPreset);
};
