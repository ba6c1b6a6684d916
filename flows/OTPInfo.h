// The OTP memory-type class (memory type 6).
#pragma once
#include "flows/EepromConfigInfo.h"

class CMpFlow_OTP : public CEepromConfigInfo {};
class COTPConfigInfo : public CMpFlow_OTP {};
class COTPInfo : public COTPConfigInfo {};

// Erase (slot 2) keeps the default: an OTP cannot be erased. Verify, hex dump
// and erase-with-reset (slots 8 to 10) are not offered either and answer
// "Not Support!" as every other class does, so a console run of them fails
// with a status.
class COTPInfo_USB : public COTPInfo {
 public:
  int ParseFirmware(const BYTE* pImage, DWORD dwSize) override;
};
