// Scope lock over the named mutex that serialises extension-unit commands
// across threads and processes ("ICOperateSync_2014_3_28").
#pragma once
#include <win/types.h>

#define ZV_OPERATE_SYNC_NAME L"ICOperateSync_2014_3_28"
#define ZV_OPERATE_SYNC_TIMEOUT 10000

class CSyncOperate {
 public:
  // *outcome: 0 when the lock is held cleanly, 1 otherwise (the caller sends
  // nothing then). An abandoned mutex is owned but still counts as 1: what
  // it protected may be half done.
  CSyncOperate(HANDLE hMutex, int* outcome, const char* name);
  ~CSyncOperate();
  CSyncOperate(const CSyncOperate&) = delete;
  CSyncOperate& operator=(const CSyncOperate&) = delete;

 private:
  HANDLE hMutex;
  bool owned;
};
