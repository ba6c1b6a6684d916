// Critical sections: recursive for their owner, as on Windows.
#include <win/sync.h>

#include <mutex>

namespace {
// Lock must hold the mutex made by InitializeCriticalSection; no other function here creates it.
std::recursive_mutex& LockOf(LPCRITICAL_SECTION cs) { return *static_cast<std::recursive_mutex*>(cs->Lock); }
}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  lpCriticalSection->Lock = new std::recursive_mutex;
}

// No thread may still hold or wait for the section, since the mutex itself is freed.
void DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  delete &LockOf(lpCriticalSection);
  lpCriticalSection->Lock = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection).lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) { LockOf(lpCriticalSection).unlock(); }

// Succeeds again for the owning thread, and each success needs its own LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return LockOf(lpCriticalSection).try_lock() ? TRUE : FALSE;
}
