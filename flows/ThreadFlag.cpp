/*
 * Wraps one int in a mutex that its owning thread can take again, so GetStopFlag and SetStopFlag
 * also work inside a caller's own Lock.
 */
#include "flows/ThreadFlag.h"

CThreadFlag::CThreadFlag() : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)) {}

CThreadFlag::~CThreadFlag() {
  if (m_hMutex) CloseHandle(m_hMutex);
}

BOOL CThreadFlag::Lock(DWORD dwTimeout) {
  DWORD r = WaitForSingleObject(m_hMutex, dwTimeout);
  // An abandoned wait also grants ownership, so Unlock is still due.
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

BOOL CThreadFlag::Unlock() { return ReleaseMutex(m_hMutex); }

int CThreadFlag::GetStopFlag() {
  Lock(INFINITE);
  int nFlag = m_nStopFlag;
  Unlock();
  return nFlag;
}

void CThreadFlag::SetStopFlag(int nFlag) {
  Lock(INFINITE);
  m_nStopFlag = nFlag;
  Unlock();
}
