// The one interface every vendor command goes through, whichever way the
// device carries it (extension-unit controls or vendor requests). Each
// operation answers E_NOTIMPL here, so a carrier overrides only what it has
// and a missing operation sends nothing.
#pragma once
#include <win/errors.h>
#include <win/types.h>

// Progress after each piece: (user value, bytes the piece moved).
using ZvProgressCb = void (*)(void* user, DWORD bytes);

// First byte of the extension unit's 8-byte command status.
enum VcmdStatus : BYTE {
  VCMD_STS_CMD = 0,
  VCMD_STS_DATA_IN = 1,
  VCMD_STS_DATA_OUT = 2,
  VCMD_STS_ERR_DIR = 3,
  VCMD_STS_NOT_FINISH = 4,
  VCMD_STS_ERR_LEN = 5,
  VCMD_STS_UNKNOWN_SCMD = 6,
  VCMD_STS_ERR_OUTRANGE = 7,
  VCMD_STS_UNKNOWN_CMD = 8,
  VCMD_STS_HW_ERR = 9,
  VCMD_STS_RET_NO_ERR = 0xFE,
};
// The name a report prints; "Undefined ExtUnit error code\n" for others.
const wchar_t* VcmdStatusName(BYTE status);

// A failed transport call as a status: HRESULT_FROM_WIN32 of the last error,
// E_FAIL when the failure left no error, so it can never read as done.
HRESULT HrFromLastErrorOrFail();

class CVendorCmdCommon {
 public:
  CVendorCmdCommon() = default;
  CVendorCmdCommon(const CVendorCmdCommon&) = delete;
  CVendorCmdCommon& operator=(const CVendorCmdCommon&) = delete;
  virtual ~CVendorCmdCommon() = default;

  virtual HRESULT GetDevStatus(DWORD startPage, BYTE* buf, DWORD len);
  virtual HRESULT ResetToUpdateFW(DWORD arg);
  virtual HRESULT ResetToNewCode(DWORD arg);
  virtual HRESULT ResetToRom();
  virtual HRESULT ReadIMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT ReadMem(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT WriteMem(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT ReadCode(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT ReadPhy(DWORD addr, DWORD len, BYTE* buf);
  virtual HRESULT WritePhy(DWORD addr, DWORD len, const BYTE* buf);
  virtual HRESULT NorFlash_Erase();
  virtual HRESULT NorFlash_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT NorFlash_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT NorFlash_WriteTag();
  virtual HRESULT SPI_SF_ReadID(BYTE out[8]);
  virtual HRESULT SPI_SF_Read(DWORD addr, DWORD len, BYTE* buf, BYTE extra, ZvProgressCb cb, void* user);
  virtual HRESULT SPI_SF_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT SPI_SF_ReadSr(BYTE* out);
  virtual HRESULT SPI_SF_WriteSr(DWORD value);
  virtual HRESULT SPI_SF_EraseChip(DWORD timeoutMs);
  virtual HRESULT SPI_SF_EraseSector(DWORD addr, DWORD sectorSize);
  virtual HRESULT SPI_SF_EraseBlock(DWORD addr, DWORD blockSize, BOOL wait);
  virtual HRESULT SPI_SF_WriteTag();
  virtual HRESULT I2C_EEP8_Erase(DWORD len);
  virtual HRESULT I2C_EEP8_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT I2C_EEP8_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT I2C_EEP8_WriteTag();
  virtual HRESULT I2C_EEP16_Erase(DWORD len);
  virtual HRESULT I2C_EEP16_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT I2C_EEP16_Write(DWORD addr, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT I2C_EEP16_WriteTag();
  virtual HRESULT I2C_EEP_Erase(DWORD len);
  virtual HRESULT I2C_EEP_Read(DWORD addr, DWORD len, BYTE* buf, DWORD width, ZvProgressCb cb, void* user);
  virtual HRESULT I2C_EEP_Write(DWORD addr, DWORD len, const BYTE* buf, DWORD width, ZvProgressCb cb, void* user);
  virtual HRESULT I2C_EEP_WriteTag();
  virtual HRESULT I2CRead(BYTE slave, DWORD len, BYTE* out);
  virtual HRESULT I2CRead(DWORD widthFlag, DWORD reg, WORD* out);
  virtual HRESULT I2CWrite(BYTE slave, DWORD len, const BYTE* data);
  virtual HRESULT I2CWrite(DWORD widthFlag, DWORD reg, WORD value);
  virtual HRESULT I2CGenRead(BYTE slave, DWORD len, BYTE* buf);
  virtual HRESULT I2CGenWrite(BYTE slave, DWORD len, BYTE* buf);
  virtual HRESULT I2CRandomRead(BYTE slave, DWORD len, BYTE* out);
  virtual HRESULT I2CRandomWrite(BYTE slave, DWORD len, BYTE* data);
  virtual HRESULT I2CSuperRead(BYTE slave, DWORD len, BYTE* buf);
  virtual HRESULT I2CSuperWrite(BYTE slave, DWORD len, BYTE* buf);
  virtual HRESULT I2CLongRead(BYTE slave, DWORD reg, DWORD len, BYTE* buf, DWORD x1, DWORD x2);
  virtual HRESULT I2CLongWrite(BYTE slave, DWORD reg, DWORD unused, DWORD len, const BYTE* buf, DWORD x1, DWORD x2);
  virtual HRESULT OTP_Write(DWORD addr, DWORD len, WORD failBudget, const BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT OTP_Read(DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
  virtual HRESULT OTP_BlankCheck(DWORD addr, DWORD len, BYTE* buf);
  virtual HRESULT OTP_AllBlankCheck(DWORD param, DWORD len, BYTE* buf);
  virtual HRESULT OTP_ReadProgramFailAdr(DWORD len, BYTE* buf);
  virtual HRESULT AsyncCmdStart(DWORD arg);
  virtual HRESULT AsyncCmdGetStatus(BYTE subCmd, BYTE* buf, BYTE* inOutLen);
};
