// The ROM-mode reset: read what the decision needs, then one boot command.
#include "config/MemoryType.h"
#include "device/ZvCamApi.h"
#include "flows/BootCommand.h"
#include "flows/MpFlow2.h"
#include "flows/ResetOption.h"
#include "flows/TraceLog.h"

int CMpFlow2::MP_ResetToRomCode() {
  CTraceLog trace(L"CMpFlow::MP_ResetToRomCode", 0, TRACE_CAT_FLOW);
  RomResetInput in;
  int nCache = 0;
  IsCacheMode(nCache);
  in.bCacheMode = nCache != 0;
  in.chip = ReadChipIdBytes(0);
  if (NeedsChipReread(in)) in.chipAgain = ReadChipIdBytes(0);
  in.strBootModeText = m_strBootModeText;
  in.dwResetOption = g_dwResetOption.load();
  in.byResetMode = m_byResetMode;
  in.nMemoryType = g_nMemoryType.load();

  const RomResetChoice c = ChooseRomReset(in);
  m_byBootMode = c.byBootModeCode;
  if (!c.bReset) return 1;
  if (c.bZeroSpi0) {
    // Spoil the SPI code so that the reboot stays in the ROM.
    m_dwLibFlags |= ZV_FLAG_FORCE_XU;
    MP_SPIWriteProtectOff();
    const BYTE zero = 0;
    if (m_dwDevHandle) ZvCam_SPI_SF_Write(m_dwDevHandle, 0, 1, &zero, m_dwLibFlags, nullptr, nullptr);
    m_dwLibFlags &= ~static_cast<DWORD>(ZV_FLAG_FORCE_XU);
  }
  return MP_ResetAndReopen(c.byCmd, c.byArg);
}
