/*
 * Keeps a per-thread count of COM initialisations and their model: nested calls must repeat the
 * model, and each S_OK or S_FALSE is balanced by one CoUninitialize.
 */
#include <win/com.h>

namespace {
thread_local int t_initCount = 0;
thread_local DWORD t_model = 0;
}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  if (reserved) return E_INVALIDARG;
  if (t_initCount > 0 && t_model != coInit) return RPC_E_CHANGED_MODE;
  t_model = coInit;
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (t_initCount > 0) --t_initCount;
}

namespace platform {
int ComInitCount() { return t_initCount; }
}  // namespace platform
