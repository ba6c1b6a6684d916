// CMpFlow3: the I2C-EEPROM layer of the flow chain: the EEPROM's
// write-protect pins and the chunked transfers of both addressing widths.
#pragma once
#include "flows/MpFlow2.h"

class CMpFlow3 : public CMpFlow2 {
 public:
  // The four GPIO registers of the EEPROM's WP pin; 0 at the first failed
  // access, else the last write's result.
  int MP_EEPWriteProtectOff();
  int MP_EEPWriteProtectOn();
  // The chunk loops: 1 when every chunk was moved; 0 for length 0, a failed
  // chunk or a stop. The device address is the image offset.
  int MP_EEP16WriteImage(const BYTE* pData, DWORD dwLen);
  int MP_EEP16ReadImage(BYTE* pBuf, DWORD dwLen);
  int MP_EEP16VerifyRead(BYTE* pBuf, DWORD dwLen);
  int MP_EEP16WriteTag();
  int MP_EEP8WriteImage(const BYTE* pData, DWORD dwLen);
  // The first 64 bytes into pBuf (at least 64 bytes); 1 when all are 0xFF.
  int MP_CheckEEP8Empty(BYTE* pBuf);
  int MP_EEP8ReadImage(BYTE* pBuf, DWORD dwLen);
  int MP_EEP8WriteTag();

 protected:
  int DriveEepromWriteProtect(const BYTE* pSet, const BYTE* pClear);
};
