// CMpFlow4: the NOR-flash layer of the flow chain.
#pragma once
#include "flows/MpFlow3.h"

class CMpFlow4 : public CMpFlow3 {
 public:
  // Brings the device into its ROM code before programming: 1 when it runs
  // its ROM, 0 after a failed reset (posted as 41512).
  int MP_OpenRomDevice();
};
