// A failed step of a write cycle: its trace text and status id. The cycle
// traces the text, sets the id and returns 0; only its runner posts.
#pragma once
#include <win/types.h>

#include "flows/TraceLog.h"

struct StepFailure {
  const wchar_t* text;
  INT32 status;
};

inline int FailStep(const CTraceLog& trace, const StepFailure& f, INT32& nStatus) {
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", f.text);
  nStatus = f.status;
  return 0;
}
