// Which boot command brings a device into its ROM code: the decision of the
// ROM-mode reset as a plain function of what was read from the device.
// Commands: 7 reset into ROM update mode (argument), 9 plain reboot (the
// library's ResetToRom: valid code in the memory boots, else the ROM runs),
// 10 the same over vendor requests only.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include "flows/ChipSets.h"

inline constexpr BYTE kBootCmdUpdateFW = 7;
inline constexpr BYTE kBootCmdRom = 9;
inline constexpr BYTE kBootCmdRomV2 = 10;

struct RomResetInput {
  ChipIdPair chip;       // read before the decision (0 0 without device)
  ChipIdPair chipAgain;  // read again for an older chip outside its cache
  bool bCacheMode = false;
  CString strBootModeText;
  DWORD dwResetOption = 0;
  BYTE byResetMode = 6;
  int nMemoryType = 0;
};

struct RomResetChoice {
  bool bReset = true;  // false: the device already runs its ROM
  bool bZeroSpi0 = false;  // write protection off and one zero byte at SPI address 0 first
  BYTE byCmd = 0;
  BYTE byArg = 0;
  BYTE byBootModeCode = 0;  // 1: the device does not run from its cache
};

// True when the decision needs chipAgain (an older chip not in cache mode).
bool NeedsChipReread(const RomResetInput& in);
RomResetChoice ChooseRomReset(const RomResetInput& in);
