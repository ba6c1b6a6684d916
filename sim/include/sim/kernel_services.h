// Which kernel-driver services run on this bench. The service manager sets it
// when it starts or stops a recognised driver; the driver's device object
// exists only while its service runs. Shared by every process on the bench.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

bool IsKernelServiceRunning(const std::string& name);
void SetKernelServiceRunning(const std::string& name, bool running);

// The driver's own count of open handles to its device object, kept as the
// DWORD "RefCount" under its service key. Its device object calls these when a
// handle to it is opened and when one is closed; a stop asked for while handles
// are open stays pending until the last one closes.
void KernelDeviceOpened(const std::string& name);
void KernelDeviceClosed(const std::string& name);
std::uint32_t KernelDeviceRefCount(const std::string& name);

}  // namespace sim
