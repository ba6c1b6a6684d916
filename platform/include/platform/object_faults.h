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

  // The unnamed CreateEventW, or the CreateThread, after `skip` more fails
  // with `error`, once. Safe while other threads create objects.
  enum class Create { kUnnamedEvent, kThread };
  static void FailCreate(Create kind, DWORD error, int skip = 0);
  // The error this create fails with (0: none); it is used up.
  static DWORD TakeCreate(Create kind);
};

}  // namespace platform
