// The EEPROM flows' whole operations: downloads, reads, erases and the
// EEPROM8 update. Outside the EEPROM16 write cycle a failing step posts its
// own id at once.
#include <array>
#include <cstring>

#include "config/MpConfig.h"
#include "flows/EepromInfo.h"
#include "flows/FlowConsole.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"

namespace {

constexpr BYTE kCmdNewCode = 9;
// The EEPROM8 flows erase and blank-check only the first 64 bytes.
constexpr DWORD kEep8EraseLength = 64;

int PostFail(INT32 status) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}


}  // namespace

int CEepromInfo::EEU16_Download() {
  CTraceLog trace(L"CEepromInfo::EEU16_Download", 0, TRACE_CAT_FLOW);
  INT32 status = spiid::kEepDownloadPass;
  if (!PreActionForOmbrix(status)) return PostFail(status);
  int result = 0;
  if (!AllocReadBuffer(GetFileImageSize())) {
    PostFail(spiid::kNoMemory);
  } else if (MP_OpenRomDevice()) {
    result = EE16_Update(m_vecFileImage.data(), GetFileImageSize());
    if (result) {
      DownloadCountDown(result);
      if (result == 1) PassWith(spiid::kEepDownloadPass);
    }
  }
  if (!g_bCmdLineMode) MP_RefreshVersionText();
  return result;
}

int CEepromInfo::EEU8_Download() {
  CTraceLog trace(L"CEepromInfo::EEU8_Download", 0, TRACE_CAT_FLOW);
  INT32 status = spiid::kEepDownloadPass;
  if (!PreActionForOmbrix(status)) return PostFail(status);
  const int result = EEU8_DownloadSteps();
  RefreshDeviceStatus();
  return result;
}

// The blank check reads 64 bytes: an image shorter than that lends its read
// buffer to nothing past its end.
int CEepromInfo::EEU8_DownloadSteps() {
  const DWORD len = GetFileImageSize();
  if (!AllocReadBuffer(len)) return PostFail(spiid::kNoMemory);
  if (!MP_OpenRomDevice()) return 0;
  if (!MP_EEPWriteProtectOff()) return PostFail(spiid::kProtectOffFail);
  if (!MP_EEP8Erase(kEep8EraseLength)) return PostFail(spiid::kEepEraseFail);
  if (ResetOptionSet(kResetOptBlankCheck)) {
    std::array<BYTE, kEep8EraseLength> scratch{};
    BYTE* blank = GetReadBackSize() >= kEep8EraseLength ? m_vecReadBack.data() : scratch.data();
    if (!MP_CheckEEP8Empty(blank)) return PostFail(spiid::kBlankFail);
  }
  if (ResetOptionSet(kResetOptWriteSteps)) {
    if (!MP_EEP8WriteImage(m_vecFileImage.data(), len)) return PostFail(spiid::kEepWriteFail);
    if (!MP_EEP8ReadImage(m_vecReadBack.data(), len)) return PostFail(spiid::kEepReadFail);
    if (std::memcmp(m_vecFileImage.data(), m_vecReadBack.data(), len) != 0) return PostFail(spiid::kCompareFail);
    if (!MP_EEP8WriteTag()) return PostFail(spiid::kTagFail);
  }
  if (!MP_EEPWriteProtectOn()) return PostFail(spiid::kProtectOnFail);
  if (ResetOptionSet(kResetOptNewCode) && !ResetIntoCode()) return 0;
  DownloadCountDown(1);
  return PassWith(spiid::kEepDownloadPass);
}

int CEepromInfo::ResetIntoCode() {
  PostToMainWnd(WM_MP_STATUS, spiid::kResetNewCode, 0);
  return MP_ResetAndReopen(kCmdNewCode, 0) ? 1 : PostFail(spiid::kResetFail);
}

// The whole ROM size, then the reset into the code whatever the reset
// option says.
int CEepromInfo::ReadWidth(int (CMpFlow3::*readImage)(BYTE*, DWORD)) {
  if (!MP_OpenRomDevice()) return 0;
  if (!AllocReadBuffer(g_dwRomSize)) return PostFail(spiid::kNoMemory);
  if (!(this->*readImage)(m_vecReadBack.data(), GetReadBackSize())) return PostFail(spiid::kEepReadFail);
  if (!ResetIntoCode()) return 0;
  if (!g_bCmdLineMode) SaveReadBuffer();
  return PassWith(spiid::kEepReadPass);
}

int CEepromInfo::EEU16_Read() { return ReadWidth(&CMpFlow3::MP_EEP16ReadImage); }
int CEepromInfo::EEU8_Read() { return ReadWidth(&CMpFlow3::MP_EEP8ReadImage); }

// Protection goes back on also after a failed erase. The EEPROM8 erase
// releases the pin too: on a board whose WP pin protects by default its
// writes would be dropped and the erase still pass.
int CEepromInfo::EraseWidth(bool b16) {
  if (!MP_OpenRomDevice()) return 0;
  if (!MP_EEPWriteProtectOff()) return PostFail(spiid::kProtectOffFail);
  const int erased = b16 ? MP_EEP16Erase(0, g_dwRomSize) : MP_EEP8Erase(g_dwRomSize);
  MP_EEPWriteProtectOn();
  if (!erased) return PostFail(spiid::kEepEraseFail);
  if (ResetOptionSet(kResetOptNewCode) && !ResetIntoCode()) return 0;
  return PassWith(spiid::kEepErasePass);
}

int CEepromInfo::EEU16_Erase() { return EraseWidth(true); }
int CEepromInfo::EEU8_Erase() { return EraseWidth(false); }

int CEepromInfo::EEU8_Update() {
  const DWORD len = GetBuiltinImageSize();
  if (!MP_OpenRomDevice()) return 0;
  if (!MP_EEPWriteProtectOff()) return PostFail(spiid::kProtectOffFail);
  if (!MP_EEP8Erase(kEep8EraseLength)) return PostFail(spiid::kEepEraseFail);
  if (!MP_EEP8WriteImage(m_vecBuiltinImage.data(), len)) return PostFail(spiid::kEepWriteFail);
  if (!AllocReadBuffer(len)) return PostFail(spiid::kNoMemory);
  if (!MP_EEP8ReadImage(m_vecReadBack.data(), len)) return PostFail(spiid::kEepReadFail);
  if (std::memcmp(m_vecBuiltinImage.data(), m_vecReadBack.data(), len) != 0) return PostFail(spiid::kCompareFail);
  if (!MP_EEP8WriteTag()) return PostFail(spiid::kTagFail);
  if (!MP_EEPWriteProtectOn()) return PostFail(spiid::kProtectOnFail);
  if (!ResetIntoCode()) return 0;
  return PassWith(spiid::kEepUpdatePass);
}

int CEepromInfo16_USB::Update() {
  int result = 0;
  if (MP_OpenRomDevice()) {
    result = EE16_Update(m_vecBuiltinImage.data(), GetBuiltinImageSize());
    if (result == 1) PassWith(spiid::kEepUpdatePass);
  }
  MP_RefreshVersionText();
  return result;
}

int CEepromInfo16_USB::EraseEx(int nResetFlag) {
  SetResetToNewCode(nResetFlag != 0);
  return EEU16_Erase();
}

int CEepromInfo8_USB::EraseEx(int nResetFlag) {
  SetResetToNewCode(nResetFlag != 0);
  return EEU8_Erase();
}
