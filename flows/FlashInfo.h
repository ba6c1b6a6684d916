// The flash memory-type classes: SPI flash (memory type 0) and NOR flash (1).
#pragma once
#include "flows/EepromConfigInfo.h"

class CTraceLog;

// The SPI-flash write cycles, their runners, the erase and the read of the
// whole flash. A cycle sets a status id and returns 0 on failure; the
// runners, the erase and the read post WM_MP_FAIL.
class CMpFlow_Flash : public CEepromConfigInfo {
 public:
  int FF_Update(BYTE* pImage, DWORD dwLen);
  int FF_RunStandard(BYTE* pImage, DWORD dwLen);
  int FF_RunSimulateOTP(BYTE* pImage, DWORD dwLen);
  int FF_UpdateEx_Standard(BYTE* pImage, DWORD dwLen, INT32& nStatus);
  int FF_UpdateEx_ForSimulateOTP(BYTE* pImage, DWORD dwLen, INT32& nStatus);
  int FF_Erase();
  int FF_Read();

 protected:
  // The device's ECDSA check of the new code; true when it passed.
  bool FF_EcdsaPassed();
  // Whether a reset into the new code follows for IC types 23, 26 and 30,
  // with the pin pulse those boards need; false: stay in the ROM.
  bool FF_ConfirmReboot(BYTE byICType);
  void FF_PulseResetPin(BYTE byICType);
  // Replaces the read-back buffer; false when it cannot be allocated.
  bool FF_NewReadBack(DWORD dwLen);
};
class CFlashConfigInfo : public CMpFlow_Flash {};

// The whole SPI-flash download, the console operations on a file and the
// NOR-flash download. Each is 1 for success, 0 for failure or stop.
class CFlashInfo : public CFlashConfigInfo {
 public:
  int FFU_Download();
  int FFU_Silence_WriteBin(const CString& strPath);
  int FFU_Silence_WriteSNBin(const CString& strPath, const CString& strSN);
  int FFU_Silence_VerifyBin(const CString& strPath);
  int FFU_Silence_ReadBin(const CString& strPath);
  int FFU_Silence_ReadHex(const CString& strPath);
  // The payload of the type-0x50 long record of the flash's block at 0xF000:
  // wLen is the capacity in, the payload length out. 1 when copied.
  int ReadSPIConfigRecord(BYTE* pOut, WORD& wLen);
  int NOR_Download();

 protected:
  // Steps of the download before anything is erased; false: refused, posted.
  bool FFU_CopyConfigRecord(WORD wVid, WORD wPid);
  bool FFU_KeepBlock(WORD wVid, WORD wPid);
  // The image within the flash, as the device's reads say; traced on the
  // download's record.
  bool FFU_ImageFits(const CTraceLog& trace);
  // The flash into the read-back buffer, with its PASS.
  int FFU_ReadSpiFlash();
};

class CSPIFlashInfo_USB : public CFlashInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  int Read() override;
  int Erase() override;
  int Update() override;
  int Download() override { return FFU_Download(); }
  int Silence_WriteBin(const CString& strPath) override { return FFU_Silence_WriteBin(strPath); }
  int Silence_WriteSNBin(const CString& strPath, const CString& strSN) override {
    return FFU_Silence_WriteSNBin(strPath, strSN);
  }
  int Silence_ReadBin(const CString& strPath) override { return FFU_Silence_ReadBin(strPath); }
  int Silence_VerifyBin(const CString& strPath) override { return FFU_Silence_VerifyBin(strPath); }
  int Silence_ReadHex(const CString& strPath) override { return FFU_Silence_ReadHex(strPath); }
  int EraseEx(int nResetFlag) override;
};

class CNORFlashInfo_USB : public CFlashInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  // Nothing to do for a NOR device outside its download.
  int Read() override { return 1; }
  int Erase() override { return 1; }
  int Update() override { return 1; }
  int Download() override { return NOR_Download(); }
  // The slot after the eleven; nothing calls it.
  virtual int Reserved() { return 1; }
};
