// The I2C-EEPROM memory-type classes: memory types 3 (16-bit addressing) and
// 2 (8-bit addressing).
#pragma once
#include "flows/EepromConfigInfo.h"

class CEepromInfo : public CEepromConfigInfo {};

class CEepromInfo16_USB : public CEepromInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
};

class CEepromInfo8_USB : public CEepromInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
};
