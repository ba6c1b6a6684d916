// Inside the extended library: the one network connection.
#pragma once
#include <win/types.h>

struct ZvCamDeviceContext;

namespace zvcamex {

// The library's connection (INVALID_SOCKET when none) and its serial number:
// a closed socket's number may come back for the next connection.
UINT_PTR NetConnection();
DWORD NetConnectionSerial();

// The extended open by index, leaving the current handle alone (the reset
// variants' find passes), and the current handle itself.
DWORD OpenDevice(ZvCamDeviceContext* ctx, DWORD index, DWORD mode);
void SetCurrentHandle(HANDLE h);

}  // namespace zvcamex
