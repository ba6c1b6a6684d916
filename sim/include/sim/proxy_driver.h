// The ZelUpx proxy driver's device object and the device-interface objects it
// attaches to. The driver exists only while its kernel service runs; it binds
// an opened interface to a token pair, runs URBs on the owning USB device's
// default pipe in place, and keeps a log that tests assert on.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <platform/kobject.h>
#include <sim/usb_device.h>

namespace sim {

inline constexpr char kProxyServiceName[] = "ZelUpx";
inline constexpr DWORD kIoctlProxyRelease = 0x222C44;
inline constexpr DWORD kIoctlProxySubmitUrb = 0x222C48;
inline constexpr DWORD kIoctlProxyAttach = 0x222C4C;

// An opened device interface ("\\?\..." path).
class InterfaceObject : public platform::KernelObject {
 public:
  InterfaceObject(std::uint32_t devinst, std::string device, std::wstring path)
      : devinst_(devinst), device_(std::move(device)), path_(std::move(path)) {}
  std::uint32_t Devinst() const { return devinst_; }
  const std::string& Device() const { return device_; }
  const std::wstring& Path() const { return path_; }

 private:
  std::uint32_t devinst_;
  std::string device_;
  std::wstring path_;
};

// Opens: "\\.\ZelUpx" while the service runs, else ERROR_FILE_NOT_FOUND;
// device-interface paths of present nodes, any number of times.
std::shared_ptr<platform::KernelObject> OpenProxyDriver(DWORD& error);
std::shared_ptr<platform::KernelObject> OpenDeviceInterface(std::wstring_view path, DWORD& error);

struct ProxyEvent {
  DWORD ioctl = 0;
  DWORD inLength = 0;
  DWORD error = 0;  // the I/O control's result
  std::uint32_t tokenA = 0, tokenB = 0;
  std::uint32_t attachMode = 0;
  std::uint32_t timeoutMs = 0;
  std::string device;
  // Submit only.
  std::uint16_t urbLength = 0, urbFunction = 0;
  std::uint32_t transferFlags = 0;
  std::uint8_t reservedBits = 0;
  SetupPacket setup;
  std::uint32_t requested = 0, moved = 0;
  std::uint32_t urbStatus = 0;
  std::vector<std::uint8_t> outData;
  // The bytes as the caller sent them: the request record and the URB before completion.
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> urb;
};

class ProxyDriver {
 public:
  static ProxyDriver& Get();
  std::vector<ProxyEvent> Events();
  void ClearEvents();
  // The log is kept only when asked for (test binaries do): a download
  // would otherwise grow it by a record for every request.
  void KeepEvents(bool on);
  // Fails the next `count` I/O controls with `code` with `error`.
  void FailNext(DWORD code, int count, DWORD error);
  std::size_t Attachments();
  // Forgets attachments, log and injections (tests).
  void Reset();

  DWORD IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned);

 private:
  struct State;
  State& S();
};

}  // namespace sim
