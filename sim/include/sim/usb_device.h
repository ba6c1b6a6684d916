// The simulated USB device, from the device's side: standard descriptors and
// standard requests on the default pipe. Class and vendor requests go to a
// ControlHandler (the chip's command engine plugs in there); a FaultHook can
// make any request fail, stall, time out or unplug the device.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sim/usb_topology.h>

namespace sim {

struct SetupPacket {
  std::uint8_t bmRequestType = 0;
  std::uint8_t bRequest = 0;
  std::uint16_t wValue = 0;
  std::uint16_t wIndex = 0;
  std::uint16_t wLength = 0;
  bool In() const { return (bmRequestType & 0x80) != 0; }
  std::array<std::uint8_t, 8> Bytes() const;
};

// USBD status values the bench's USB stack writes into a URB.
namespace usbd {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kStallPid = 0xC0000004;
inline constexpr std::uint32_t kInvalidUrbFunction = 0x80000200;
inline constexpr std::uint32_t kInvalidParameter = 0x80000300;
}  // namespace usbd

// Class and vendor requests of one device.
class ControlHandler {
 public:
  enum class Result { kAck, kStall, kNotMine };
  virtual ~ControlHandler() = default;
  // out: the host's data of an OUT request (wLength bytes). in: the reply of
  // an IN request; at most wLength bytes of it are sent.
  virtual Result Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                         std::vector<std::uint8_t>& in) = 0;
};

// One request as the proxy driver hands it to the device.
struct ControlRequest {
  std::string device;          // topology name
  std::uint16_t urbFunction = 0;
  SetupPacket setup;
  std::uint8_t reservedBits = 0;  // RequestTypeReservedBits of vendor/class URBs
  std::uint32_t transferFlags = 0;
};

struct FaultAction {
  enum class Kind {
    kNone,
    kFailIoctl,    // the submit I/O control fails with `error`; the URB is untouched
    kUrbStatus,    // the I/O control succeeds, the URB completes with `urbStatus`, nothing moved
    kForceLength,  // run the request, then report `length` bytes moved (at most the buffer)
    kLatency,      // the request takes `latencyMs`; above the URB time-out the I/O control fails with 121
    kUnplug,       // the device leaves before the request: ERROR_DEVICE_NOT_CONNECTED
  };
  Kind kind = Kind::kNone;
  std::uint32_t error = 0;
  std::uint32_t urbStatus = 0;
  std::uint32_t length = 0;
  std::uint32_t latencyMs = 0;
};
using FaultHook = std::function<FaultAction(const ControlRequest&)>;

// Unit id of the maker's extension unit in the default descriptor sets.
inline constexpr std::uint8_t kAudioExtensionUnitId = 6;
inline constexpr std::uint8_t kAudioControlInterface = 0;
// A camera's video function starts at this interface (MI_02); its control
// interface carries the maker's video extension unit.
inline constexpr std::uint8_t kVideoControlInterface = 2;
inline constexpr std::uint8_t kVideoExtensionUnitId = 4;

struct DescriptorSet {
  std::vector<std::uint8_t> device;         // 18 bytes
  std::vector<std::uint8_t> configuration;  // the whole set, wTotalLength bytes
  std::vector<std::wstring> strings;        // index 1.. (index 0 is the LANGID table)
  std::uint16_t langId = 0x0409;
};
DescriptorSet BuildDescriptors(const DeviceSpec& spec);

class UsbDevice {
 public:
  explicit UsbDevice(const DeviceSpec& spec);
  // One control transfer on the default pipe; returns the USBD status.
  std::uint32_t Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out, std::vector<std::uint8_t>& in);
  const DescriptorSet& Descriptors() const { return descriptors_; }
  const std::string& InstanceName() const { return name_; }
  void SetHandler(std::shared_ptr<ControlHandler> handler);

 private:
  std::uint32_t Standard(const SetupPacket& setup, std::vector<std::uint8_t>& in);
  std::uint32_t GetDescriptor(const SetupPacket& setup, std::vector<std::uint8_t>& in);

  std::mutex mutex_;
  std::string name_;
  DescriptorSet descriptors_;
  std::shared_ptr<ControlHandler> handler_;
  std::uint8_t configuration_ = 0;
};

// The live devices of this process's bench, created from the topology on
// first use and rebuilt after each arrival (a reset may bring new identity).
class UsbBus {
 public:
  static UsbBus& Get();
  // Null when the device is not present.
  std::shared_ptr<UsbDevice> Device(const DeviceSpec& spec);

  // A handler for one device, kept across its arrivals.
  void SetHandler(const std::string& device, std::shared_ptr<ControlHandler> handler);
  // The chip model: makes the handler of every device whose chip= names it.
  using ChipFactory = std::function<std::shared_ptr<ControlHandler>(const DeviceSpec&)>;
  void RegisterChip(const std::string& chip, ChipFactory factory);
  // Consulted before every request; an empty device name hooks every device.
  void SetFaultHook(const std::string& device, FaultHook hook);
  FaultAction Fault(const ControlRequest& request);
  // True while the device is in its not-ready window after an arrival.
  bool ConsumeNotReady(const DeviceSpec& spec);
  // Forgets devices, handlers and hooks (tests).
  void Reset();

 private:
  struct Live;
  std::mutex mutex_;
  std::vector<std::shared_ptr<Live>> live_;
  std::vector<std::pair<std::string, ChipFactory>> chips_;
  std::vector<std::pair<std::string, FaultHook>> hooks_;
  Live& Entry(const std::string& key);
};

// UTF-16LE bytes of a USB string descriptor for text.
std::vector<std::uint8_t> StringDescriptor(const std::wstring& text);

}  // namespace sim
