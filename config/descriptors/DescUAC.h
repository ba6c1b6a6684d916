// Records of the UAC family (IC types 21 and 24), big-endian.
#pragma once
#include "config/descriptors/DescFixed.h"

class CDescUACTop : public CDescFixed {
 public:
  CDescUACTop();
  // Field(1) is cut to its low 16 bits here, as Field(2) is in Pid(), so a wider value loses its
  // upper part.
  WORD Vid() const { return static_cast<WORD>(Field(1)); }
  WORD Pid() const { return static_cast<WORD>(Field(2)); }

 protected:
  void LimitFields() override;
};

class CDescInterCodecInfo : public CDescFixed {
 public:
  CDescInterCodecInfo();

 protected:
  void LimitFields() override;
};

// Covers records that add nothing but a constructor and so keep the base class's LimitFields. The
// expansion has no final semicolon, so each use supplies it.
#define TV_UAC_FIXED(name)          \
  class name : public CDescFixed {  \
   public:                          \
    name();                         \
  }
TV_UAC_FIXED(CDescEPAInfo);
TV_UAC_FIXED(CDescEPBInfo);
TV_UAC_FIXED(CDescEPCInfo);
TV_UAC_FIXED(CDescEPGInfo);
TV_UAC_FIXED(CDescEPHInfo);
TV_UAC_FIXED(CDescEPIInfo);
TV_UAC_FIXED(CDescInterSPDIFInfo);
TV_UAC_FIXED(CDescInterUartInfo);
TV_UAC_FIXED(CDescGPIODrivingInfo);
#undef TV_UAC_FIXED
