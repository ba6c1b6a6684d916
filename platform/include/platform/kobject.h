// Kernel objects and the process's one handle table.
#pragma once
#include <memory>
#include <win/errors.h>
#include <win/types.h>

namespace platform {

// Anything a HANDLE can name. I/O defaults fail as Windows does for objects
// that do not support the call.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Called once when the last handle to it closes.
  virtual void OnLastHandleClosed() {}
  // Each returns a Windows error code (0 on success).
  virtual DWORD Read(void* /*buf*/, DWORD /*len*/, DWORD& done) {
    done = 0;
    return ERROR_INVALID_FUNCTION;
  }
  virtual DWORD Write(const void* /*buf*/, DWORD /*len*/, DWORD& done) {
    done = 0;
    return ERROR_INVALID_FUNCTION;
  }
  virtual DWORD IoControl(DWORD /*code*/, const void* /*in*/, DWORD /*inLen*/, void* /*out*/, DWORD /*outLen*/,
                          DWORD& returned) {
    returned = 0;
    return ERROR_INVALID_FUNCTION;
  }
};

// Inserts an object; every handle is distinct and never INVALID_HANDLE_VALUE or null.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  return std::dynamic_pointer_cast<T>(LookupHandle(h));
}
// Removes the handle; false if it named nothing.
bool RemoveHandle(HANDLE h);
// Another handle to the same object (DuplicateHandle).
HANDLE DuplicateObjectHandle(HANDLE h);
size_t OpenHandleCount();

}  // namespace platform

BOOL CloseHandle(HANDLE hObject);
