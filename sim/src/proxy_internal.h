// Shared by the proxy driver's files: record and URB layouts, attachments.
#pragma once
#include <sim/machine.h>
#include <sim/proxy_driver.h>

#include <cstring>
#include <string>

namespace sim::proxy {

// The request record as the driver reads it (64-bit-kernel and 32-bit forms).
struct RecordLayout {
  DWORD size;
  size_t handle, handleWidth, tokenA, tokenB, urb, urbWidth, timeout, mode;
};
constexpr RecordLayout kRecord64 = {40, 8, 8, 16, 20, 24, 8, 32, 36};
constexpr RecordLayout kRecord32 = {32, 4, 4, 8, 12, 16, 4, 20, 24};

// The URB fields the driver reads and writes, per kernel pointer width.
struct UrbLayout {
  std::uint16_t size;
  size_t flags, length, buffer, ptrWidth, tail;  // tail: setup packet / request fields
};
constexpr UrbLayout kUrb64 = {136, 32, 36, 40, 8, 128};
constexpr UrbLayout kUrb32 = {80, 20, 24, 28, 4, 72};

enum : std::uint16_t { kGetDescriptorFromDevice = 0x0B, kControlTransfer = 0x08, kVendorDevice = 0x17,
                       kClassInterface = 0x1B };

inline std::uint64_t Read(const BYTE* p, size_t width) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, width);  // little-endian host
  return v;
}
inline void Write32(BYTE* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline bool Process64() { return sizeof(void*) == 8; }

inline const RecordLayout& CallerRecord() {
  return LoadMachineProfile().wow64 || Process64() ? kRecord64 : kRecord32;
}

inline const UrbLayout& KernelUrb() { return LoadMachineProfile().arch == Arch::kX86 ? kUrb32 : kUrb64; }

struct Attachment {
  std::string device;
  std::uint32_t devinst;  // of the USB device when attached; a new arrival has another
  std::uint32_t mode;
};


// Whether the driver keeps its log (ProxyDriver::KeepEvents).
bool KeepsEvents();

// Runs one URB against the attached device; fills ev. Returns the I/O control's error.
DWORD RunUrb(const Attachment& at, BYTE* urb, std::uint32_t timeoutMs, ProxyEvent& ev);

}  // namespace sim::proxy
