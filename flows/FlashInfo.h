// The flash memory-type classes: SPI flash (memory type 0) and NOR flash (1).
#pragma once
#include "flows/EepromConfigInfo.h"

class CMpFlow_Flash : public CEepromConfigInfo {};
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
