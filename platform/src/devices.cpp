#include <platform/devices.h>

namespace platform {

// No device objects exist until the bench's USB side provides them.
std::shared_ptr<KernelObject> OpenDeviceObject(std::wstring_view, DWORD, DWORD, DWORD& error) {
  error = ERROR_FILE_NOT_FOUND;
  return nullptr;
}

}  // namespace platform
