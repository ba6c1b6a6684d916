// Inside the extended library: the one network connection.
#pragma once
#include <win/types.h>

namespace zvcamex {

// The library's connection (INVALID_SOCKET when none) and its serial number:
// a closed socket's number may come back for the next connection.
UINT_PTR NetConnection();
DWORD NetConnectionSerial();

}  // namespace zvcamex
