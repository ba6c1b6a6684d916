// Slot 0 of every memory-type class: the common parse of the record's images.
#include "flows/EepromInfo.h"
#include "flows/FlashInfo.h"
#include "flows/OTPInfo.h"

int CEepromInfo16_USB::ParseFirmware(const BYTE* pImage, DWORD) { return ParseOwnImage(pImage); }
int CEepromInfo8_USB::ParseFirmware(const BYTE* pImage, DWORD) { return ParseOwnImage(pImage); }
int CSPIFlashInfo_USB::ParseFirmware(const BYTE* pImage, DWORD) { return ParseOwnImage(pImage); }
int CNORFlashInfo_USB::ParseFirmware(const BYTE* pImage, DWORD) { return ParseOwnImage(pImage); }
int COTPInfo_USB::ParseFirmware(const BYTE* pImage, DWORD) { return ParseOwnImage(pImage); }
