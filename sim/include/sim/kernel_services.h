// Which kernel-driver services run on this bench. The service manager sets it
// when it starts or stops a recognised driver; the driver's device object
// exists only while its service runs. Shared by every process on the bench.
#pragma once
#include <string>

namespace sim {

bool IsKernelServiceRunning(const std::string& name);
void SetKernelServiceRunning(const std::string& name, bool running);

}  // namespace sim
