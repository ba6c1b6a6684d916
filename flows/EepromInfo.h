// The I2C-EEPROM memory-type classes: memory types 3 (16-bit addressing) and
// 2 (8-bit addressing). Built only by the console mode, once the image's
// block has named an EEPROM.
#pragma once
#include "flows/EepromConfigInfo.h"

// The whole operations of both widths; each is 1 for success, 0 for failure
// or stop, and posts its own PASS or FAIL.
class CEepromInfo : public CEepromConfigInfo {
 public:
  int EEU16_Download();
  int EEU8_Download();
  // g_dwRomSize bytes into the read-back buffer, then the reset into the code.
  int EEU16_Read();
  int EEU8_Read();
  int EEU16_Erase();
  int EEU8_Erase();
  int EEU8_Update();

  int EEU16_Silence_WriteBin(const CString& strPath);
  int EEU16_Silence_WriteSNBin(const CString& strPath, const CString& strSN);
  int EEU16_Silence_VerifyBin(const CString& strPath);
  int EEU16_Silence_ReadBin(const CString& strPath);
  int EEU16_Silence_ReadHex(const CString& strPath);
  int EEU8_Silence_WriteBin(const CString& strPath);
  int EEU8_Silence_WriteSNBin(const CString& strPath, const CString& strSN);
  int EEU8_Silence_VerifyBin(const CString& strPath);
  int EEU8_Silence_ReadBin(const CString& strPath);
  int EEU8_Silence_ReadHex(const CString& strPath);

 protected:
  // The steps of the EEPROM8 download after the pre-action; a failing step
  // posts its id and ends them.
  int EEU8_DownloadSteps();
  int ReadWidth(int (CMpFlow3::*readImage)(BYTE*, DWORD));
  int EraseWidth(bool b16);
  // Phase 41724 and the reset into the memory's code; 0 posted as 41512.
  int ResetIntoCode();
};

class CEepromInfo16_USB : public CEepromInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  int Read() override { return EEU16_Read(); }
  int Erase() override { return EEU16_Erase(); }
  int Update() override;
  int Download() override { return EEU16_Download(); }
  int Silence_WriteBin(const CString& strPath) override { return EEU16_Silence_WriteBin(strPath); }
  int Silence_WriteSNBin(const CString& strPath, const CString& strSN) override {
    return EEU16_Silence_WriteSNBin(strPath, strSN);
  }
  int Silence_ReadBin(const CString& strPath) override { return EEU16_Silence_ReadBin(strPath); }
  int Silence_VerifyBin(const CString& strPath) override { return EEU16_Silence_VerifyBin(strPath); }
  int Silence_ReadHex(const CString& strPath) override { return EEU16_Silence_ReadHex(strPath); }
  int EraseEx(int nResetFlag) override;
};

class CEepromInfo8_USB : public CEepromInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  int Read() override { return EEU8_Read(); }
  int Erase() override { return EEU8_Erase(); }
  int Update() override { return EEU8_Update(); }
  int Download() override { return EEU8_Download(); }
  int Silence_WriteBin(const CString& strPath) override { return EEU8_Silence_WriteBin(strPath); }
  int Silence_WriteSNBin(const CString& strPath, const CString& strSN) override {
    return EEU8_Silence_WriteSNBin(strPath, strSN);
  }
  int Silence_ReadBin(const CString& strPath) override { return EEU8_Silence_ReadBin(strPath); }
  int Silence_VerifyBin(const CString& strPath) override { return EEU8_Silence_VerifyBin(strPath); }
  int Silence_ReadHex(const CString& strPath) override { return EEU8_Silence_ReadHex(strPath); }
  int EraseEx(int nResetFlag) override;
  // The slot after the eleven; nothing calls it.
  virtual int Reserved() { return 1; }
};
