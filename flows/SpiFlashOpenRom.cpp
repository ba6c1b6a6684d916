// Into the ROM code before programming: a newer chip already in its ROM only
// needs its bank selection; one that runs from the flash gets its code
// spoiled first on the bank chip; then the ROM-mode reset.
#include <afx/cstring.h>

#include "device/ZvCamApi.h"
#include "flows/MpFlow4.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

namespace {

constexpr DWORD kRegBankEntry = 0xFED0;
constexpr BYTE kBankEntryRev1 = 0x1E;
constexpr DWORD kRegBankSelect = 0xD6AD;
constexpr BYTE kBankCopyBit = 0x02, kBankSingleBit = 0x20;
constexpr size_t kFlagBankCopy = 1;
constexpr DWORD kSpoilAddr1 = 0xF000, kSpoilAddr2 = 0xEFFE;

}  // namespace

int CMpFlow4::MP_OpenRomDevice() {
  CTraceLog trace(L"CMpFlow4::MP_OpenRomDevice", 0, TRACE_CAT_FLOW);
  const WORD chip = ChipKeyWithRevision(ReadChipIdBytes(0));
  const bool bankCopy = m_dwFlags[kFlagBankCopy] != 0;
  // Sets the bank bits from a byte that was read; a failed read writes nothing.
  auto selectBank = [&](bool copy) {
    BYTE v = 0;
    if (ReadMem(kRegBankSelect, 1, &v) != 1) return;
    v = copy ? static_cast<BYTE>((v & ~kBankSingleBit) | kBankCopyBit)
             : static_cast<BYTE>((v & ~kBankCopyBit) | kBankSingleBit);
    WriteMem(kRegBankSelect, 1, &v);
  };

  if (m_dwDevFlag2) {
    if (m_strBootModeText == L"ROM" || m_strBootModeText == L"ROM&&OTP") {
      m_byBootMode = 1;
      if (chip == kBankChipRev1) {
        const BYTE entry = kBankEntryRev1;
        WriteMem(kRegBankEntry, 1, &entry);
      } else if (chip == kBankChipRev2) {
        selectBank(bankCopy);
      }
      return 1;
    }
    if (m_strBootModeText == L"SPI") {
      m_dwLibFlags |= ZV_FLAG_FORCE_XU;
      const WORD again = ChipKeyWithRevision(ReadChipIdBytes(0));
      if (again == kBankChipRev1 || again == kBankChipRev2) {
        // Spoil the code in the flash so that the reset stays in the ROM.
        const BYTE zeros[2] = {};
        MP_SPIWriteProtectOff();
        if (m_dwDevHandle) {
          ZvCam_SPI_SF_Write(m_dwDevHandle, kSpoilAddr1, 1, zeros, m_dwLibFlags, nullptr, nullptr);
          ZvCam_SPI_SF_Write(m_dwDevHandle, kSpoilAddr2, 2, zeros, m_dwLibFlags, nullptr, nullptr);
        }
        MP_SPIWriteProtectOn();
      }
      m_dwLibFlags &= ~static_cast<DWORD>(ZV_FLAG_FORCE_XU);
    }
  }

  PostToMainWnd(WM_MP_STATUS, spiid::kWaitReset, 0);
  const int r = MP_ResetToRomCode();
  if (!r) {
    CTraceLog::PrintRaw(trace, L"----------------: ");
    CTraceLog::PrintRaw(trace, L"Device ResetToUpdateFW Fail\n");
    PostToMainWnd(WM_MP_FAIL, spiid::kResetFail, 0);
    return 0;
  }
  if (chip == kBankChipRev2 && bankCopy) selectBank(true);
  return r;
}
