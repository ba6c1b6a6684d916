// Releasing the SPI flash's write protection: the chip's write-protect line
// by its group's register pair (SpiFlashTables), then the flash's status
// register, then the bounded busy wait.
#include <win/console.h>

#include "device/ZvCamApi.h"
#include "flows/MpFlow2.h"
#include "flows/SpiFlash.h"

namespace {

constexpr BYTE kStatusUnprotected = 0x00;

}  // namespace

int CMpFlow2::MP_SPIWriteProtectOff() {
  const WriteProtectGroup group = WriteProtectGroupOf(ReadChipIdBytes(0));
  const bool bVariant = group == WriteProtectGroup::kD && ProbeWriteProtectVariant();
  SrWait wait = SrWait::kReady;
  // The variant's second pass runs whatever the first pass's wait gave.
  for (const SpiWpPass& pass : SpiWriteProtectPasses(group, bVariant)) {
    if (!DriveWriteProtectPins(pass.dwFirst, pass.dwSecond, pass.byBit, true)) return 0;
    if (!m_dwDevHandle || ZvCam_SPI_SF_WriteSr(m_dwDevHandle, kStatusUnprotected, m_dwLibFlags) != 1) return 0;
    wait = WaitWhileSpiBusy();
  }
  if (wait == SrWait::kReady) return 1;
  if (wait == SrWait::kTimeOut) WinPrintf(L"Waiting Time Out\n");
  WinPrintf(L"Waiting for failed\n");
  return 0;
}
