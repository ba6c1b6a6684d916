// CMpFlow2: the SPI-flash layer of the flow chain.
#pragma once
#include "flows/MpFlow.h"

class CMpFlow2 : public CMpFlow {
 public:
  // 1 when the status register reads not busy after the release.
  int MP_SPIWriteProtectOff();

  // Brings the device into its ROM code: 1 when it runs its ROM (or needed
  // no reset), 0 after a failed reset or a stop. It lives here rather than in
  // CMpFlow because an SPI-boot chip needs the write protection released.
  int MP_ResetToRomCode();
};
