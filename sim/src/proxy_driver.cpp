// The proxy driver's device object: attach, submit and release.
#include "proxy_internal.h"

#include <sim/device_tree.h>
#include <sim/kernel_services.h>
#include <sim/setup_faults.h>
#include <sim/usb_hub.h>

#include <atomic>
#include <map>
#include <mutex>

namespace sim {

using proxy::Attachment;
using proxy::Read;
using proxy::Write32;

// Everything the driver remembers between calls. The mutex m guards all the fields, and Log and
// Injected expect the caller to hold it.
struct ProxyDriver::State {
  std::mutex m;
  std::map<std::pair<std::uint32_t, std::uint32_t>, Attachment> attachments;
  // Reset leaves this counter alone, so tokens handed out before a reset do not come back for a
  // new attachment right after it.
  std::uint32_t nextToken = 1;
  std::vector<ProxyEvent> events;
  void Log(const ProxyEvent& ev) {
    if (proxy::KeepsEvents()) events.push_back(ev);
  }
  struct Injection {
    DWORD code;
    int count;
    DWORD error;
  };
  std::vector<Injection> injections;

  // Uses up one count of the first entry for this code that has any left, and returns 0 when none
  // applies. After FailNext(code, 2, 5), two calls get error 5 and the third goes through. Spent
  // entries stay in the list with count 0 until Reset, and a second entry for the same code takes
  // effect only after the first is spent.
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
namespace {
// Atomic because requests read it without holding the state's mutex.
std::atomic<bool> g_keepEvents{false};
}
bool proxy::KeepsEvents() { return g_keepEvents.load(std::memory_order_relaxed); }
void ProxyDriver::KeepEvents(bool on) { g_keepEvents = on; }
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
// Forgets attachments, events and pending failures. Whether events are kept is not changed.
void ProxyDriver::Reset() {
  std::lock_guard lock(S().m);
  S().attachments.clear();
  S().events.clear();
  S().injections.clear();
}

namespace {

// The object behind an open handle to the driver. It reports the open when constructed and the
// close when its last handle goes, and it passes each I/O control on to the one shared
// ProxyDriver.
class DriverObject : public platform::KernelObject {
 public:
  DriverObject() { KernelDeviceOpened(kProxyServiceName); }
  void OnLastHandleClosed() override { KernelDeviceClosed(kProxyServiceName); }
  DWORD IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD& returned) override {
    return ProxyDriver::Get().IoControl(code, in, inLen, out, outLen, returned);
  }
};

}  // namespace

// Checks the code and the record, then any injected failure, and only then does the work, so a
// malformed call does not use up an injection. The returned value is the I/O control's error; a
// URB that fails on its own account reports that inside the URB.
DWORD ProxyDriver::IoControl(DWORD code, const void* inBuf, DWORD inLen, void* outBuf, DWORD outLen,
                             DWORD& returned) {
  returned = 0;
  ProxyEvent ev;
  ev.ioctl = code;
  ev.inLength = inLen;
  // Takes the mutex itself, so it must not be called while m is held. The blocks below that
  // already hold m log directly for this reason.
  auto finish = [&](DWORD error) {
    ev.error = error;
    std::lock_guard lock(S().m);
    S().Log(ev);
    return error;
  };
  if (code != kIoctlProxyAttach && code != kIoctlProxySubmitUrb && code != kIoctlProxyRelease)
    return finish(ERROR_INVALID_FUNCTION);
  const proxy::RecordLayout& R = proxy::CallerRecord();
  // The length must match the caller's layout exactly. The larger layout is 40 bytes, which is the
  // size of rec.
  if (!inBuf || inLen != R.size) return finish(ERROR_INVALID_PARAMETER);
  BYTE rec[40] = {};
  std::memcpy(rec, inBuf, R.size);
  if (proxy::KeepsEvents()) ev.record.assign(rec, rec + R.size);
  ev.tokenA = static_cast<std::uint32_t>(Read(rec + R.tokenA, 4));
  ev.tokenB = static_cast<std::uint32_t>(Read(rec + R.tokenB, 4));
  {
    std::lock_guard lock(S().m);
    if (DWORD e = S().Injected(code)) {
      ev.error = e;
      S().Log(ev);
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
    // The device must be plugged in, and the node the interface handle was opened on must still be
    // in the tree.
    if (!spec || !spec->plugged || !DeviceTree::From(topology).Find(iface->Devinst()))
      return finish(ERROR_DEVICE_NOT_CONNECTED);
    ev.device = spec->name;
    std::uint32_t a, b;
    {
      std::lock_guard lock(S().m);
      const std::uint32_t n = S().nextToken++;
      // The two tokens together form the key of the attachment. For n = 1, a is 0x5A000001 and b
      // is 0x00A50000 ^ 0x9E3779B1 = 0x9E9279B1; the product wraps at 32 bits. The next line keeps
      // b from being zero.
      a = 0x5A000000u | n;
      b = 0x00A50000u ^ (n * 2654435761u);
      if (!b) b = 1;
      S().attachments[{a, b}] = {spec->name, spec->devinst, ev.attachMode};
    }
    Write32(rec + R.tokenA, a);
    Write32(rec + R.tokenB, b);
    // The caller gets its own record back with only the two token fields changed.
    std::memcpy(outBuf, rec, R.size);
    returned = R.size;
    ev.tokenA = a;
    ev.tokenB = b;
    return finish(0);
  }

  // Submit and release both need a live attachment, so they share this lookup; an unknown token
  // pair is an invalid parameter for either.
  Attachment at;
  {
    std::lock_guard lock(S().m);
    auto it = S().attachments.find({ev.tokenA, ev.tokenB});
    if (it == S().attachments.end()) {
      ev.error = ERROR_INVALID_PARAMETER;
      S().Log(ev);
      return ERROR_INVALID_PARAMETER;
    }
    // Copied so that the mutex can be dropped before the URB runs. RunUrb may sleep, and another
    // thread may release the attachment in the meantime.
    at = it->second;
    if (code == kIoctlProxyRelease) {
      S().attachments.erase(it);
      ev.device = at.device;
      S().Log(ev);
      return 0;
    }
  }
  ev.device = at.device;
  ev.timeoutMs = static_cast<std::uint32_t>(Read(rec + R.timeout, 4));
  BYTE* urb = reinterpret_cast<BYTE*>(static_cast<std::uintptr_t>(Read(rec + R.urb, R.urbWidth)));
  if (!urb) return finish(ERROR_INVALID_PARAMETER);
  return finish(proxy::RunUrb(at, urb, ev.timeoutMs, ev));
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
  // Hubs and host controllers answer their drivers' controls.
  if (EqualsNoCase(iface->classGuid, guids::kUsbHub))
    return std::make_shared<HubObject>(node->devinst, node->device, iface->path);
  if (EqualsNoCase(iface->classGuid, guids::kUsbHostController))
    return std::make_shared<HostControllerObject>(node->devinst, node->device, iface->path);
  return std::make_shared<InterfaceObject>(node->devinst, node->device, iface->path);
}

}  // namespace sim
