// Turning the SPI flash's write protection on: the chip's WP# line low by
// its group's register pair, then the flash's status register, then a
// bounded wait on its busy bit.
#include <win/console.h>
#include <win/sync.h>

#include "device/ZvCamApi.h"
#include "flows/MpFlow2.h"
#include "flows/SpiFlash.h"

namespace {

constexpr DWORD kProbeSelect = 0x051B, kProbeResult = 0x050F;
constexpr BYTE kProbeOn = 0x29, kProbeOff = 0x15;
constexpr DWORD kProbeSettleMs = 5;
constexpr BYTE kSrProtect = 0x8C, kSrBusy = 0x01;
constexpr int kBusyPolls = 20;
constexpr DWORD kBusyPollMs = 50;

}  // namespace

bool CMpFlow2::ProbeWriteProtectVariant() {
  BYTE on = kProbeOn, off = kProbeOff;
  WriteMem(kProbeSelect, 1, &on);
  Sleep(kProbeSettleMs);
  const BYTE v = ReadRegByte(kProbeResult, 0);
  WriteMem(kProbeSelect, 1, &off);
  return ((v >> 5) & 3) == 1;
}

bool CMpFlow2::DriveWriteProtectPins(DWORD dwFirst, DWORD dwSecond, BYTE byBit, bool bRelease) {
  BYTE first = 0, second = 0;
  if (!ReadMem(dwFirst, 1, &first) || !ReadMem(dwSecond, 1, &second)) return false;
  first |= byBit;
  second = bRelease ? static_cast<BYTE>(second | byBit) : static_cast<BYTE>(second & ~byBit);
  return WriteMem(dwFirst, 1, &first) && WriteMem(dwSecond, 1, &second);
}

// One read, then up to 20 re-reads 50 ms apart while the busy bit shows.
CMpFlow2::SrWait CMpFlow2::WaitWhileSpiBusy() {
  BYTE sr = 0;
  BOOL ok = m_dwDevHandle ? ZvCam_SPI_SF_ReadSr(m_dwDevHandle, &sr, m_dwLibFlags) : 0;
  for (int polls = 0; ok && (sr & kSrBusy) && polls < kBusyPolls; ++polls) {
    WinPrintf(L"Waiting for SPI_SF_WriteSr\n");
    Sleep(kBusyPollMs);
    ok = ZvCam_SPI_SF_ReadSr(m_dwDevHandle, &sr, m_dwLibFlags);
  }
  if (!ok) return SrWait::kReadFailed;
  return (sr & kSrBusy) ? SrWait::kTimeOut : SrWait::kReady;
}

int CMpFlow2::MP_SPIWriteProtectOn() {
  const WriteProtectGroup group = WriteProtectGroupOf(ReadChipIdBytes(0));
  const bool variant = group == WriteProtectGroup::kD && ProbeWriteProtectVariant();
  // The variant's flash stays unprotected: its wiring has no protect state.
  if (variant) return 1;
  const SpiWpPass pass = SpiWriteProtectPasses(group, false).front();
  if (!DriveWriteProtectPins(pass.dwFirst, pass.dwSecond, pass.byBit, false)) return 0;
  if (!m_dwDevHandle || !ZvCam_SPI_SF_WriteSr(m_dwDevHandle, kSrProtect, m_dwLibFlags)) {
    WinPrintf(L"Waiting for failed\n");
    return 0;
  }
  if (WaitWhileSpiBusy() == SrWait::kReady) return 1;
  WinPrintf(L"Waiting for failed\n");
  return 0;
}
