// The stop flag the dialog owns and every flow step polls: an int behind an
// unnamed mutex that is not initially owned; 1 asks the flow to stop.
#pragma once
#include <win/sync.h>
#include <win/types.h>

class CThreadFlag {
 public:
  CThreadFlag();
  virtual ~CThreadFlag();
  CThreadFlag(const CThreadFlag&) = delete;
  CThreadFlag& operator=(const CThreadFlag&) = delete;

  // The mutex, for a caller that needs more than one read or write under it.
  BOOL Lock(DWORD dwTimeout = INFINITE);
  BOOL Unlock();

  // Each takes the mutex (waiting without a time-out) around the access.
  int GetStopFlag();
  void SetStopFlag(int nFlag);

 private:
  HANDLE m_hMutex;
  int m_nStopFlag = 0;
};
