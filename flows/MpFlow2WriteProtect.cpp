// Releasing the SPI flash's write protection: the chip's write-protect line
// by its group's register pair, then the flash's status register.
#include <win/console.h>
#include <win/sync.h>

#include <vector>

#include "device/ZvCamApi.h"
#include "flows/MpFlow2.h"

namespace {

struct PinPass {
  DWORD dwFirst;
  DWORD dwSecond;
  BYTE byBit;
};

constexpr PinPass kPinA = {0x0404, 0x0406, 0x01};
constexpr PinPass kPinB = {0x0650, 0x0652, 0x01};
constexpr PinPass kPinC = {0x0505, 0x0507, 0x01};
constexpr PinPass kPinD = {0x050C, 0x0512, 0x10};
constexpr PinPass kPinDVariant = {0x050A, 0x0510, 0x80};
constexpr PinPass kPinE = {0xFEC0, 0xFEC6, 0x01};
constexpr PinPass kPinDefault = {0xFEA0, 0xFEA6, 0x01};

constexpr DWORD kProbeSelect = 0x051B, kProbeRead = 0x050F;
constexpr BYTE kProbeOn = 0x29, kProbeOff = 0x15;
constexpr DWORD kProbeSettleMs = 5;
constexpr BYTE kStatusUnprotected = 0x00;
constexpr BYTE kStatusBusy = 0x01;
constexpr int kBusyPolls = 20;
constexpr DWORD kBusyPollMs = 50;

}  // namespace

int CMpFlow2::MP_SPIWriteProtectOff() {
  const ChipIdPair id = ReadChipIdBytes(0);
  const WriteProtectGroup group = WriteProtectGroupOf(id);
  bool bVariant = false;
  if (group == WriteProtectGroup::kD) {
    const BYTE on = kProbeOn, off = kProbeOff;
    WriteMem(kProbeSelect, 1, &on);
    Sleep(kProbeSettleMs);
    BYTE v = 0;
    ReadMem(kProbeRead, 1, &v);
    WriteMem(kProbeSelect, 1, &off);
    bVariant = ((v >> 5) & 3) == 1;
  }
  std::vector<PinPass> passes;
  switch (group) {
    case WriteProtectGroup::kA: passes = {kPinA}; break;
    case WriteProtectGroup::kB: passes = {kPinB}; break;
    case WriteProtectGroup::kC: passes = {kPinC}; break;
    case WriteProtectGroup::kD: passes = bVariant ? std::vector<PinPass>{kPinDVariant, kPinD} : std::vector<PinPass>{kPinD}; break;
    case WriteProtectGroup::kE: passes = {kPinE}; break;
    case WriteProtectGroup::kDefault: passes = {kPinDefault}; break;
  }

  int nResult = 0;
  for (const PinPass& p : passes) {
    BYTE first = 0, second = 0;
    if (ReadMem(p.dwFirst, 1, &first) != 1 || ReadMem(p.dwSecond, 1, &second) != 1) return 0;
    first |= p.byBit;
    second |= p.byBit;
    if (WriteMem(p.dwFirst, 1, &first) != 1 || WriteMem(p.dwSecond, 1, &second) != 1) return 0;
    if (!m_dwDevHandle || ZvCam_SPI_SF_WriteSr(m_dwDevHandle, kStatusUnprotected, m_dwLibFlags) != 1) return 0;

    BYTE sr = 0;
    BOOL ok = ZvCam_SPI_SF_ReadSr(m_dwDevHandle, &sr, m_dwLibFlags);
    int nPolls = 0;
    while (ok == 1 && (sr & kStatusBusy) && nPolls < kBusyPolls) {
      WinPrintf(L"Waiting for SPI_SF_WriteSr\n");
      Sleep(kBusyPollMs);
      ok = ZvCam_SPI_SF_ReadSr(m_dwDevHandle, &sr, m_dwLibFlags);
      ++nPolls;
    }
    nResult = 1;
    if (ok == 1 && (sr & kStatusBusy)) {
      WinPrintf(L"Waiting Time Out\n");
      WinPrintf(L"Waiting for failed\n");
      nResult = 0;
    } else if (ok != 1) {
      WinPrintf(L"Waiting for failed\n");
      nResult = 0;
    }
  }
  return nResult;
}
