/*
 * Supplies the fallback behaviour of the vendor commands, plus two helpers that turn a status byte
 * into text and the thread's last error into an HRESULT. The memory, flash, I2C and OTP operations
 * here only return E_NOTIMPL, so one without another implementation fails in a uniform way. The
 * three EEPROM tag writers are the exception: they pass a fixed tag to the matching EEPROM write
 * and return its result unchanged.
 */
#include "device/VendorCmd.h"

namespace {

struct StatusName {
  BYTE status;
  const wchar_t* name;
};
constexpr StatusName kStatusNames[] = {
    {VCMD_STS_CMD, L"VCMD_STS_CMD"},
    {VCMD_STS_DATA_IN, L"VCMD_STS_DATA_IN"},
    {VCMD_STS_DATA_OUT, L"VCMD_STS_DATA_OUT"},
    {VCMD_STS_ERR_DIR, L"VCMD_STS_ERR_DIR"},
    {VCMD_STS_NOT_FINISH, L"VCMD_STS_NOT_FINISH"},
    {VCMD_STS_ERR_LEN, L"VCMD_STS_ERR_LEN"},
    {VCMD_STS_UNKNOWN_SCMD, L"VCMD_STS_UNKNOWN_SCMD"},
    {VCMD_STS_ERR_OUTRANGE, L"VCMD_STS_ERR_OUTRANGE"},
    {VCMD_STS_UNKNOWN_CMD, L"VCMD_STS_UNKNOWN_CMD"},
    {VCMD_STS_HW_ERR, L"VCMD_STS_HW_ERR"},
    {VCMD_STS_RET_NO_ERR, L"VCMD_STS_RET_NO_ERR"},
};

}  // namespace

// Scans the table in order and returns a string literal, which lives for the whole program and
// must not be freed. The fallback text ends with its own newline, while the table names do not.
const wchar_t* VcmdStatusName(BYTE status) {
  for (const StatusName& s : kStatusNames)
    if (s.status == status) return s.name;
  return L"Undefined ExtUnit error code\n";
}

// Call it straight after the failing call, since a later system call may change the last error.
HRESULT HrFromLastErrorOrFail() {
  const DWORD error = GetLastError();
  // HRESULT_FROM_WIN32(0) is S_OK and would report the failure as success, so 0 becomes E_FAIL.
  // ERROR_GEN_FAILURE, 31, becomes 0x8007001F.
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// These defaults ignore their arguments: no buffer is written and no progress callback is called.
// Callers must test the HRESULT before reading an output buffer, which still holds whatever was in
// it.
HRESULT CVendorCmdCommon::GetDevStatus(DWORD, BYTE*, DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ResetToUpdateFW(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ResetToNewCode(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ResetToRom() { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ReadIMem(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ReadMem(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::WriteMem(DWORD, DWORD, const BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ReadCode(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::ReadPhy(DWORD, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::WritePhy(DWORD, DWORD, const BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::NorFlash_Erase() { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::NorFlash_Read(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::NorFlash_Write(DWORD, DWORD, const BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
// Unlike the EEPROM tag writers, this one does not build on its write method, so implementing
// NorFlash_Write alone does not make it succeed.
HRESULT CVendorCmdCommon::NorFlash_WriteTag() { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_ReadID(BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_Read(DWORD, DWORD, BYTE*, BYTE, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_Write(DWORD, DWORD, const BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_ReadSr(BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_WriteSr(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_EraseChip(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_EraseSector(DWORD, DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_EraseBlock(DWORD, DWORD, BOOL) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::SPI_SF_WriteTag() { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP8_Erase(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP8_Read(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP8_Write(DWORD, DWORD, const BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP16_Erase(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP16_Read(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP16_Write(DWORD, DWORD, const BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP_Erase(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP_Read(DWORD, DWORD, BYTE*, DWORD, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2C_EEP_Write(DWORD, DWORD, const BYTE*, DWORD, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CRead(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
// The overloads differ in their first and last parameters: a BYTE pointer selects the form above,
// a WORD pointer this one.
HRESULT CVendorCmdCommon::I2CRead(DWORD, DWORD, WORD*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CWrite(BYTE, DWORD, const BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CWrite(DWORD, DWORD, WORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CGenRead(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CGenWrite(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CRandomRead(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CRandomWrite(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CSuperRead(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CSuperWrite(BYTE, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CLongRead(BYTE, DWORD, DWORD, BYTE*, DWORD, DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::I2CLongWrite(BYTE, DWORD, DWORD, DWORD, const BYTE*, DWORD, DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::OTP_Write(DWORD, DWORD, WORD, const BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::OTP_Read(DWORD, DWORD, BYTE*, ZvProgressCb, void*) { return E_NOTIMPL; }
// The result byte is left as it was, so after E_NOTIMPL it says nothing about whether the range is
// blank.
HRESULT CVendorCmdCommon::OTP_BlankCheck(DWORD, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::OTP_AllBlankCheck(DWORD, DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::OTP_ReadProgramFailAdr(DWORD, BYTE*) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::AsyncCmdStart(DWORD) { return E_NOTIMPL; }
HRESULT CVendorCmdCommon::AsyncCmdGetStatus(BYTE, BYTE*, BYTE*) { return E_NOTIMPL; }

// The tags are one byte 0xA5 at address 1, the same on every carrier.
namespace {
// Needs static storage because the tag writers pass its address, not its value.
constexpr BYTE kEepromTag = 0xA5;
constexpr DWORD kEepromTagAddress = 1;
constexpr DWORD kEepromTagWidth = 3;
}  // namespace

// The address comes before the byte count; both are 1 here, so swapping them would go unnoticed.
// Callback and context are null, so a write that reports progress has to check for null first.
HRESULT CVendorCmdCommon::I2C_EEP8_WriteTag() {
  return I2C_EEP8_Write(kEepromTagAddress, 1, &kEepromTag, nullptr, nullptr);
}
HRESULT CVendorCmdCommon::I2C_EEP16_WriteTag() {
  return I2C_EEP16_Write(kEepromTagAddress, 1, &kEepromTag, nullptr, nullptr);
}
// This write takes an extra DWORD between the data and the callback. Through the default
// I2C_EEP_Write the result is E_NOTIMPL.
HRESULT CVendorCmdCommon::I2C_EEP_WriteTag() {
  return I2C_EEP_Write(kEepromTagAddress, 1, &kEepromTag, kEepromTagWidth, nullptr, nullptr);
}
