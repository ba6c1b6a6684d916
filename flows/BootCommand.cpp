/*
 * Turns the chip ids and settings into one reset choice without touching the device, so the caller
 * must fill chipAgain first whenever NeedsChipReread answers true.
 */
#include "flows/BootCommand.h"

#include "flows/ResetOption.h"

bool NeedsChipReread(const RomResetInput& in) { return !IsNewerChip(in.chip) && !in.bCacheMode; }

RomResetChoice ChooseRomReset(const RomResetInput& in) {
  RomResetChoice c;
  if (IsNewerChip(in.chip)) {
    if (IsSpiBootChip(in.chip)) {
      c.bZeroSpi0 = in.strBootModeText == L"ROM&&SPI";
      c.byCmd = c.bZeroSpi0 ? kBootCmdRomV2 : kBootCmdRom;
      return c;
    }
    c.byCmd = kBootCmdUpdateFW;
    c.byArg = in.byResetMode;
    return c;
  }
  if (!in.bCacheMode) {
    c.byBootModeCode = 1;
    if (!IsRomResetChip(in.chipAgain)) {
      c.bReset = false;
      return c;
    }
  }
  c.byBootModeCode = 0;
  c.byCmd = kBootCmdUpdateFW;
  // The option bit or the fast mode forces argument 2; otherwise the memory type's low byte is
  // sent, so 0x106 gives 6.
  const bool bArg2 = (in.dwResetOption & kResetOptRomArg2) != 0 || in.byResetMode == kResetModeFast;
  c.byArg = bArg2 ? 2 : static_cast<BYTE>(in.nMemoryType & 0xFF);
  return c;
}
