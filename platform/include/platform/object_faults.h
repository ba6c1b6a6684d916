// Injections into kernel objects, for tests of their users' failure paths.
// Process-local; set them before the code under test runs, Reset() clears them.
#pragma once
#include <win/types.h>

#include <map>
#include <string>

namespace platform {

struct ObjectFaults {
  std::map<std::wstring, DWORD> createError;  // CreateEventW or CreateFileMappingW of the name fails so
  std::map<std::wstring, DWORD> waitError;    // a wait that includes the named event gives WAIT_FAILED so
  DWORD mapViewError = 0;                     // MapViewOfFile fails so

  static ObjectFaults& Get();
  static void Reset();
  // The error injected for the name (0: none).
  static DWORD CreateError(LPCWSTR name);
};

}  // namespace platform
