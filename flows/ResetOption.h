// The reset-option word all flows share, loaded from the configuration before
// every download and console operation.
#pragma once
#include <win/types.h>

#include <atomic>

inline constexpr DWORD kResetOptNewCode = 0x01;     // reset into the new code after a write or erase
inline constexpr DWORD kResetOptBlankCheck = 0x02;  // check the erased memory is blank
inline constexpr DWORD kResetOptRomArg2 = 0x04;     // ROM-mode reset with argument 2
inline constexpr DWORD kResetOptDataCtl64 = 0x08;   // 64-byte data control around transfers; nothing sets it
inline constexpr DWORD kResetOptWriteSteps = 0x10;  // write, read back, compare and tag
inline constexpr DWORD kResetOptInitial = 0x13;

inline constexpr BYTE kResetModeNormal = 6;
inline constexpr BYTE kResetModeFast = 5;

// Written by the thread that runs the flow, read by the flows; the UI thread
// may load it for the next run.
extern std::atomic<DWORD> g_dwResetOption;

inline bool ResetOptionSet(DWORD bit) { return (g_dwResetOption.load() & bit) != 0; }

struct ResetOption {
  DWORD dwOption;
  BYTE byResetMode;
};
// From "ResetToCache" and "Normal Reset" as they are now.
ResetOption ReadResetOption();
// Bit 0 from a flag, the other bits kept.
void SetResetToNewCode(bool bOn);
