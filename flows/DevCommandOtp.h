// How much of an OTP device's code area the VD table says is used, and how
// many more downloads of the record's file image fit. A small stand-in for
// the OTP bookkeeping layer: it reads the table entry by entry as that layer
// does and will give way to it.
#pragma once
#include <afx/cstring.h>

#include "flows/DevFlow.h"

struct OtpSpace {
  int nUsed = 0;   // address + length of the top used entry
  int nFree = 0;   // of the 16224-byte code area, never below 0
  int nTimes = 0;  // downloads of the file image that still fit, never below 0
};

OtpSpace ReadOtpSpace(CDevFlow& flow);
// The console's report: three lines.
CString OtpReportText(const OtpSpace& space);
// The identification's usage text, with or without a file image.
CString OtpUsageText(const OtpSpace& space, bool bWithImage);
