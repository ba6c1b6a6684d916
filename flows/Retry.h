// A device call tried a bounded number of times. A try succeeds only when the
// call returns exactly 1; a stop request before a try ends with 0.
#pragma once
#include <win/sync.h>
#include <win/types.h>

#include "flows/FlowStatus.h"

struct RetryPolicy {
  int nTries;
  DWORD dwPauseMs;  // after every failed try
  bool bCheckStop;
};

inline constexpr RetryPolicy kRetryOnce = {1, 0, false};
inline constexpr RetryPolicy kRetryData = {8, 0, true};
inline constexpr RetryPolicy kRetryErase = {3, 128, true};

template <class Call>
BOOL Retry(const RetryPolicy& policy, Call call) {
  BOOL r = 0;
  for (int i = 0; i < policy.nTries; ++i) {
    if (policy.bCheckStop && IsStopRequested()) return 0;
    r = call();
    if (r == 1) return 1;
    if (policy.dwPauseMs) Sleep(policy.dwPauseMs);
  }
  return r;
}
