// COM apartment start and stop: the program starts COM on its threads but
// uses no COM object here, so only the per-thread bookkeeping exists.
#pragma once
#include <win/errors.h>
#include <win/types.h>

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();

namespace platform {
// How many CoInitialize calls of this thread are not yet paired (tests).
int ComInitCount();
}  // namespace platform
