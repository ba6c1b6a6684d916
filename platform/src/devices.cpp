#include <platform/devices.h>

#include <sim/device_tree.h>
#include <sim/proxy_driver.h>
#include <sim/usb_hub.h>

namespace platform {

// Share modes are not enforced on device objects: the proxy driver and a
// device interface may each be opened any number of times, as on Windows for
// these objects.
std::shared_ptr<KernelObject> OpenDeviceObject(std::wstring_view path, DWORD, DWORD, DWORD& error) {
  if (path.starts_with(L"\\\\.\\")) {
    if (sim::EqualsNoCase(path.substr(4), L"ZelUpx")) return sim::OpenProxyDriver(error);
    // A hub by the name a hub control gave.
    return sim::OpenHubByName(path.substr(4), error);
  }
  if (path.starts_with(L"\\\\?\\")) return sim::OpenDeviceInterface(path, error);
  error = ERROR_FILE_NOT_FOUND;
  return nullptr;
}

}  // namespace platform
