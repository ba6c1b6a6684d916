// Device objects ("\\.\NAME" and device-interface paths) are the bench's.
// CreateFileW hands such paths here.
#pragma once
#include <memory>
#include <string_view>
#include <platform/kobject.h>

namespace platform {

// Returns the opened object, or null with error set to a Windows error code.
std::shared_ptr<KernelObject> OpenDeviceObject(std::wstring_view path, DWORD access, DWORD share, DWORD& error);

}  // namespace platform
