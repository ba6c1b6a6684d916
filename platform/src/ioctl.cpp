/*
 * Checks a device request's handle and buffers, passes it to the object's IoControl, and turns the
 * error code that comes back into a BOOL, the last error and a byte count.
 */
#include <win/errors.h>
#include <win/io.h>

#include <platform/kobject.h>

#include <algorithm>
#include <cstring>
#include <vector>

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED) {
  auto object = platform::LookupHandle(device);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!bytesReturned || (!inBuffer && inSize) || (!outBuffer && outSize)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD done = 0, error = 0;
  // The low two bits of a control code name its transfer method.
  if ((code & 3) == METHOD_BUFFERED) {
    // One system buffer: the input is copied in, the output copied out.
    std::vector<BYTE> system(std::max(inSize, outSize));
    if (inSize) std::memcpy(system.data(), inBuffer, inSize);
    error = object->IoControl(code, inSize ? system.data() : nullptr, inSize, outSize ? system.data() : nullptr,
                              outSize, done);
    // A handler may report more than outSize; uncapped, the copy would overrun the caller's
    // buffer.
    done = std::min(done, outSize);
    if (!error && done) std::memcpy(outBuffer, system.data(), done);
  } else {
    error = object->IoControl(code, inBuffer, inSize, outBuffer, outSize, done);
  }
  *bytesReturned = error ? 0 : done;
  if (error) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}
