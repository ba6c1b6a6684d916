// Fixed-size records that every IC type shares (little-endian), the four
// header records, and the UAC family's boot-loader record.
#pragma once
#include "config/descriptors/DescFixed.h"

class CDescVIDPID : public CDescFixed {
 public:
  CDescVIDPID();
  WORD Vid() const { return static_cast<WORD>(Field(0)); }
  WORD Pid() const { return static_cast<WORD>(Field(1)); }
  WORD ThirdId() const { return static_cast<WORD>(Field(2)); }
  void SetIds(WORD vid, WORD pid, WORD thirdId);
};

// Header record: [06 2F][HW AP id][version word].
class CDescHWAPVersion : public CDescFixed {
 public:
  CDescHWAPVersion();
  WORD HwApId() const { return static_cast<WORD>(Field(0)); }
  WORD Version() const { return static_cast<WORD>(Field(1)); }
  void Set(WORD hwApId, WORD version);
};

// The three one-byte header records.
class CDescHeaderValue : public CDescFixed {
 public:
  BYTE Value() const { return static_cast<BYTE>(Field(0)); }
  void SetValue(BYTE value) { SetField(0, value); }

 protected:
  using CDescFixed::CDescFixed;
};

class CDescEEPInfo : public CDescHeaderValue {
 public:
  CDescEEPInfo();
};
class CDescBankCopyInfo : public CDescHeaderValue {
 public:
  CDescBankCopyInfo();
};
class CDescForceUpdateInfo : public CDescHeaderValue {
 public:
  CDescForceUpdateInfo();
};

// Type 14 of IC types 21 and 24; carried, not interpreted.
class CDescSLB : public CDescFixed {
 public:
  CDescSLB();
};
