// The flash memory-type classes: SPI flash (memory type 0) and NOR flash (1).
#pragma once
#include "flows/EepromConfigInfo.h"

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
class CFlashInfo : public CFlashConfigInfo {};

class CSPIFlashInfo_USB : public CFlashInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
};

class CNORFlashInfo_USB : public CFlashInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
  // Nothing to do for a NOR device outside its download.
  int Read() override { return 1; }
  int Erase() override { return 1; }
  int Update() override { return 1; }
};
