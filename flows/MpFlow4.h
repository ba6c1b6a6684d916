// CMpFlow4: the NOR-flash layer of the flow chain.
#pragma once
#include "flows/MpFlow3.h"

class CMpFlow4 : public CMpFlow3 {
 public:
  // Brings the device into its ROM code before programming: 1 when it runs
  // its ROM, 0 after a failed reset (posted as 41512).
  int MP_OpenRomDevice();

  // The NOR-flash primitives, 4096-byte chunks at the image's offsets.
  // Up to 3 tries; posts progress 30 after them; the last try's result.
  int MP_EraseNorFlash();
  int MP_NorWriteImage(const BYTE* pData, DWORD dwLen);
  int MP_NorVerifyRead(BYTE* pBuf, DWORD dwLen);
  // 1 when all dwLen bytes read are 0xFF.
  int MP_CheckNorFlashEmpty(BYTE* pBuf, DWORD dwLen);
  int MP_NorWriteTag();
};
