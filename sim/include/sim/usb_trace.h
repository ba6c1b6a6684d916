// The USB trace: with ZEL_USB_TRACE naming a file (or after SetUsbTraceFile),
// every control request that reaches a device is appended to it as one JSON
// object per line: {"t":ms,"dev":"instance id","setup":"16 hex","data":"hex","status":n}.
// Off, it costs one flag test per request.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

bool UsbTraceEnabled();
// An empty path turns the trace off (and stops following ZEL_USB_TRACE).
void SetUsbTraceFile(const std::filesystem::path& path);
// status: 0 for success, else the Windows error the request ended with.
void TraceUsbRequest(const std::wstring& instanceId, const std::uint8_t (&setup)[8], const std::uint8_t* data,
                     std::size_t length, std::uint32_t status);
// The JSON line for one request (without the line feed).
std::string UsbTraceLine(std::uint64_t t, const std::wstring& instanceId, const std::uint8_t (&setup)[8],
                         const std::uint8_t* data, std::size_t length, std::uint32_t status);

}  // namespace sim
