#include <sim/device_tree.h>
#include <sim/kernel_services.h>
#include <sim/machine.h>
#include <sim/proxy_driver.h>
#include <sim/setup_faults.h>
#include <sim/usb_trace.h>

#include <platform/clock.h>

#include <cstring>
#include <map>
#include <mutex>

namespace sim {
namespace {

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

std::uint64_t Read(const BYTE* p, size_t width) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, width);  // little-endian host
  return v;
}
void Write32(BYTE* p, std::uint32_t v) { std::memcpy(p, &v, sizeof v); }

bool Process64() { return sizeof(void*) == 8; }

const RecordLayout& CallerRecord() {
  return LoadMachineProfile().wow64 || Process64() ? kRecord64 : kRecord32;
}

const UrbLayout& KernelUrb() { return LoadMachineProfile().arch == Arch::kX86 ? kUrb32 : kUrb64; }

struct Attachment {
  std::string device;
  std::uint32_t devinst;  // of the USB device when attached; a new arrival has another
  std::uint32_t mode;
};

}  // namespace

struct ProxyDriver::State {
  std::mutex m;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Attachment> attachments;
  std::uint32_t nextToken = 1;
  std::vector<ProxyEvent> events;
  struct Injection {
    DWORD code;
    int count;
    DWORD error;
  };
  std::vector<Injection> injections;

  DWORD Injected(DWORD code) {
    for (auto& i : injections)
      if (i.code == code && i.count > 0) {
        --i.count;
        return i.error;
      }
    return 0;
  }
};

ProxyDriver& ProxyDriver::Get() {
  static ProxyDriver* d = new ProxyDriver;
  return *d;
}

ProxyDriver::State& ProxyDriver::S() {
  static State* s = new State;
  return *s;
}

std::vector<ProxyEvent> ProxyDriver::Events() {
  std::lock_guard lock(S().m);
  return S().events;
}
void ProxyDriver::ClearEvents() {
  std::lock_guard lock(S().m);
  S().events.clear();
}
void ProxyDriver::FailNext(DWORD code, int count, DWORD error) {
  std::lock_guard lock(S().m);
  S().injections.push_back({code, count, error});
}
std::size_t ProxyDriver::Attachments() {
  std::lock_guard lock(S().m);
  return S().attachments.size();
}
void ProxyDriver::Reset() {
  std::lock_guard lock(S().m);
  S().attachments.clear();
  S().events.clear();
  S().injections.clear();
}

namespace {

class DriverObject : public platform::KernelObject {
 public:
  DriverObject() { KernelDeviceOpened(kProxyServiceName); }
  void OnLastHandleClosed() override { KernelDeviceClosed(kProxyServiceName); }
  DWORD IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) override {
    return ProxyDriver::Get().IoControl(code, in, inLen, out, outLen, returned);
  }
};

// Runs one URB against the device; fills ev. Returns the I/O control's error.
DWORD RunUrb(const Attachment& at, BYTE* urb, std::uint32_t timeoutMs, ProxyEvent& ev) {
  const Topology topology = Topology::Load();
  const DeviceSpec* spec = topology.FindDevice(at.device);
  if (!spec || !spec->plugged || spec->devinst != at.devinst) return ERROR_DEVICE_NOT_CONNECTED;

  std::uint16_t length = 0, function = 0;
  std::memcpy(&length, urb, 2);
  std::memcpy(&function, urb + 2, 2);
  ev.urbLength = length;
  ev.urbFunction = function;
  if (length == kUrb64.size || length == kUrb32.size) ev.urb.assign(urb, urb + length);
  const UrbLayout& L = KernelUrb();
  if (length != L.size) {
    // A URB of the other pointer width cannot be a valid one for this kernel.
    Write32(urb + 4, usbd::kInvalidParameter);
    ev.urbStatus = usbd::kInvalidParameter;
    return 0;
  }
  const std::uint32_t flags = static_cast<std::uint32_t>(Read(urb + L.flags, 4));
  const std::uint32_t bufferLength = static_cast<std::uint32_t>(Read(urb + L.length, 4));
  BYTE* buffer = reinterpret_cast<BYTE*>(static_cast<std::uintptr_t>(Read(urb + L.buffer, L.ptrWidth)));
  const BYTE* t = urb + L.tail;

  ControlRequest rq;
  rq.device = at.device;
  rq.urbFunction = function;
  rq.transferFlags = flags;
  const bool in = (flags & 1) != 0;
  std::uint32_t requested = bufferLength;
  switch (function) {
    case kGetDescriptorFromDevice:
      rq.setup = {0x80, 6, static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(bufferLength, 0xFFFF))};
      break;
    case kControlTransfer:
      rq.setup = {t[0], t[1], static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(t[7] << 8 | t[6])};
      requested = std::min<std::uint32_t>(rq.setup.wLength, bufferLength);
      break;
    case kVendorDevice:
    case kClassInterface:
      rq.reservedBits = t[0];
      rq.setup = {static_cast<std::uint8_t>((in ? 0x80 : 0) | (function == kVendorDevice ? 0x40 : 0x21)), t[1],
                  static_cast<std::uint16_t>(t[3] << 8 | t[2]), static_cast<std::uint16_t>(t[5] << 8 | t[4]),
                  static_cast<std::uint16_t>(std::min<std::uint32_t>(bufferLength, 0xFFFF))};
      break;
    default:
      Write32(urb + 4, usbd::kInvalidUrbFunction);
      ev.urbStatus = usbd::kInvalidUrbFunction;
      return 0;
  }
  const bool dataIn = function == kGetDescriptorFromDevice || in;
  ev.transferFlags = flags;
  ev.reservedBits = rq.reservedBits;
  ev.setup = rq.setup;
  ev.requested = requested;
  if ((requested && !buffer) || bufferLength > 0xFFFF) {
    Write32(urb + 4, usbd::kInvalidParameter);
    ev.urbStatus = usbd::kInvalidParameter;
    return 0;
  }
  std::vector<std::uint8_t> out;
  if (!dataIn && requested) out.assign(buffer, buffer + requested);
  ev.outData = out;

  // The instance id is only worth building for the trace.
  std::wstring id;
  if (UsbTraceEnabled()) {
    const DeviceTree tree = DeviceTree::From(topology);
    if (const DevNode* node = tree.Find(spec->devinst)) id = node->instanceId;
  }
  std::uint8_t setupBytes[8];
  const auto sb = rq.setup.Bytes();
  std::copy(sb.begin(), sb.end(), setupBytes);

  if (UsbBus::Get().ConsumeNotReady(*spec)) {
    TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_NOT_READY);
    return ERROR_NOT_READY;
  }
  FaultAction fault = UsbBus::Get().Fault(rq);
  using K = FaultAction::Kind;
  switch (fault.kind) {
    case K::kFailIoctl:
      TraceUsbRequest(id, setupBytes, nullptr, 0, fault.error);
      return fault.error;
    case K::kUnplug:
      Topology::Update([&](Topology& tp) {
        if (DeviceSpec* d = tp.FindDevice(at.device)) tp.Unplug(*d);
      });
      return ERROR_DEVICE_NOT_CONNECTED;
    case K::kLatency:
      if (timeoutMs && fault.latencyMs > timeoutMs) {
        platform::Clock::SleepMs(timeoutMs);
        TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_SEM_TIMEOUT);
        return ERROR_SEM_TIMEOUT;
      }
      platform::Clock::SleepMs(fault.latencyMs);
      break;
    case K::kUrbStatus:
      Write32(urb + 4, fault.urbStatus);
      Write32(urb + L.length, 0);
      ev.urbStatus = fault.urbStatus;
      TraceUsbRequest(id, setupBytes, nullptr, 0, ERROR_GEN_FAILURE);
      return 0;
    default:
      break;
  }

  auto device = UsbBus::Get().Device(*spec);
  std::vector<std::uint8_t> reply;
  std::uint32_t status = device ? device->Control(rq.setup, out, reply) : usbd::kStallPid;
  std::uint32_t moved = 0;
  if (status == usbd::kSuccess) {
    if (dataIn) {
      moved = std::min<std::uint32_t>(static_cast<std::uint32_t>(reply.size()), requested);
      if (fault.kind == K::kForceLength) {
        // Never more than the caller's buffer; bytes beyond the reply read as zero.
        moved = std::min(fault.length, requested);
        reply.resize(std::max<size_t>(reply.size(), moved));
      }
      std::memcpy(buffer, reply.data(), moved);
    } else {
      moved = fault.kind == K::kForceLength ? std::min(fault.length, requested) : requested;
    }
  }
  Write32(urb + 4, status);
  Write32(urb + L.length, moved);
  ev.urbStatus = status;
  ev.moved = moved;
  const std::uint8_t* data = dataIn ? buffer : out.data();
  TraceUsbRequest(id, setupBytes, moved ? data : nullptr, moved, status == usbd::kSuccess ? 0 : ERROR_GEN_FAILURE);
  return 0;
}

}  // namespace

DWORD ProxyDriver::IoControl(DWORD code, const void* inBuf, DWORD inLen, void* outBuf, DWORD outLen,
                             DWORD& returned) {
  returned = 0;
  ProxyEvent ev;
  ev.ioctl = code;
  ev.inLength = inLen;
  auto finish = [&](DWORD error) {
    ev.error = error;
    std::lock_guard lock(S().m);
    S().events.push_back(ev);
    return error;
  };
  if (code != kIoctlProxyAttach && code != kIoctlProxySubmitUrb && code != kIoctlProxyRelease)
    return finish(ERROR_INVALID_FUNCTION);
  const RecordLayout& R = CallerRecord();
  if (!inBuf || inLen != R.size) return finish(ERROR_INVALID_PARAMETER);
  BYTE rec[40] = {};
  std::memcpy(rec, inBuf, R.size);
  ev.record.assign(rec, rec + R.size);
  ev.tokenA = static_cast<std::uint32_t>(Read(rec + R.tokenA, 4));
  ev.tokenB = static_cast<std::uint32_t>(Read(rec + R.tokenB, 4));
  {
    std::lock_guard lock(S().m);
    if (DWORD e = S().Injected(code)) {
      ev.error = e;
      S().events.push_back(ev);
      return e;
    }
  }

  if (code == kIoctlProxyAttach) {
    ev.attachMode = static_cast<std::uint32_t>(Read(rec + R.mode, 4));
    if (!outBuf || outLen < R.size) return finish(ERROR_INVALID_PARAMETER);
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(Read(rec + R.handle, R.handleWidth)));
    auto iface = platform::LookupHandleAs<InterfaceObject>(h);
    if (!iface || iface->Device().empty()) return finish(ERROR_INVALID_HANDLE);
    const Topology topology = Topology::Load();
    const DeviceSpec* spec = topology.FindDevice(iface->Device());
    if (!spec || !spec->plugged || !DeviceTree::From(topology).Find(iface->Devinst()))
      return finish(ERROR_DEVICE_NOT_CONNECTED);
    ev.device = spec->name;
    std::uint32_t a, b;
    {
      std::lock_guard lock(S().m);
      const std::uint32_t n = S().nextToken++;
      a = 0x5A000000u | n;
      b = 0x00A50000u ^ (n * 2654435761u);
      if (!b) b = 1;
      S().attachments[{a, b}] = {spec->name, spec->devinst, ev.attachMode};
    }
    Write32(rec + R.tokenA, a);
    Write32(rec + R.tokenB, b);
    std::memcpy(outBuf, rec, R.size);
    returned = R.size;
    ev.tokenA = a;
    ev.tokenB = b;
    return finish(0);
  }

  Attachment at;
  {
    std::lock_guard lock(S().m);
    auto it = S().attachments.find({ev.tokenA, ev.tokenB});
    if (it == S().attachments.end()) {
      ev.error = ERROR_INVALID_PARAMETER;
      S().events.push_back(ev);
      return ERROR_INVALID_PARAMETER;
    }
    at = it->second;
    if (code == kIoctlProxyRelease) {
      S().attachments.erase(it);
      ev.device = at.device;
      S().events.push_back(ev);
      return 0;
    }
  }
  ev.device = at.device;
  ev.timeoutMs = static_cast<std::uint32_t>(Read(rec + R.timeout, 4));
  BYTE* urb = reinterpret_cast<BYTE*>(static_cast<std::uintptr_t>(Read(rec + R.urb, R.urbWidth)));
  if (!urb) return finish(ERROR_INVALID_PARAMETER);
  return finish(RunUrb(at, urb, ev.timeoutMs, ev));
}

std::shared_ptr<platform::KernelObject> OpenProxyDriver(DWORD& error) {
  if (!IsKernelServiceRunning(kProxyServiceName)) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  error = 0;
  return std::make_shared<DriverObject>();
}

std::shared_ptr<platform::KernelObject> OpenDeviceInterface(std::wstring_view path, DWORD& error) {
  const DeviceTree tree = DeviceTree::Snapshot();
  const DeviceInterface* iface = nullptr;
  const DevNode* node = tree.FindInterface(path, &iface);
  if (!node) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  auto& faults = SetupFaults::Get().interfaceOpenError;
  if (auto it = faults.find(iface->classGuid); it != faults.end() && it->second) {
    error = it->second;
    return nullptr;
  }
  error = 0;
  return std::make_shared<InterfaceObject>(node->devinst, node->device, iface->path);
}

}  // namespace sim
