/*
 * Waits for the mutex on construction, maps the wait result to ownership and an outcome through a
 * table, and on destruction releases only what it owns.
 */
#include "device/SyncOperate.h"

#include <win/console.h>
#include <win/sync.h>

namespace {

struct WaitOutcome {
  DWORD result;
  int outcome;
  bool owned;
  const wchar_t* line;  // nullptr: nothing printed
};
// WAIT_FAILED must stay the fourth row: the constructor falls back to index 3.
constexpr WaitOutcome kWaitOutcomes[] = {
    {WAIT_OBJECT_0, 0, true, nullptr},
    {WAIT_ABANDONED, 1, true, L"%S : WAIT_ABANDONED\n"},
    {WAIT_TIMEOUT, 1, false, L"%S wait time out\n"},
    {WAIT_FAILED, 1, false, L"%S WAIT_FAILED\n"},
};

}  // namespace

CSyncOperate::CSyncOperate(HANDLE h, int* outcome, const char* name) : hMutex(h), owned(false) {
  const DWORD result = WaitForSingleObject(hMutex, ZV_OPERATE_SYNC_TIMEOUT);
  // Any other result is a failed wait too.
  const WaitOutcome* row = &kWaitOutcomes[3];
  for (const WaitOutcome& w : kWaitOutcomes)
    if (w.result == result) row = &w;
  owned = row->owned;
  if (row->line) WinPrintf(row->line, name);
  // A null outcome is allowed; ownership is recorded either way.
  if (outcome) *outcome = row->outcome;
}

CSyncOperate::~CSyncOperate() {
  if (owned) ReleaseMutex(hMutex);
}
