// Device-change registrations and the bench's hot-plug notifier: one thread
// per process, started by the first registration, that watches the bench's
// device interfaces and sends WM_DEVICECHANGE for each arrival and removal to
// the windows registered for its class, then DBT_DEVNODES_CHANGED to every
// top-level window. Each send is bounded, as the system's broadcasts are.
#include <sim/hotplug.h>
#include <win/dbt.h>
#include <win/setupapi.h>
#include <win/sync.h>
#include <win/window.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "messages_internal.h"
#include "sync_internal.h"

namespace {

constexpr UINT kSendTimeoutMs = 5000;
// Real time between two looks at the bench (another process's changes come
// only through its files).
constexpr auto kLookInterval = std::chrono::milliseconds(2);

struct Registration {
  HWND hwnd;
  std::wstring classGuid;  // text form, lower case
  std::uint64_t since;     // the first change it is told of
};

struct Registry {
  std::mutex m;
  std::map<HDEVNOTIFY, Registration> registrations;
  std::uintptr_t next = 0xD0010;
  bool started = false;
  // Blocks of sends that timed out: the owner may still be reading one.
  std::vector<std::unique_ptr<BYTE[]>> kept;
};
Registry& R() {
  static auto* r = new Registry;  // the notifier runs until the process ends
  return *r;
}

struct Block {
  std::unique_ptr<BYTE[]> bytes;
  size_t size = 0;
};

Block Allocate(size_t size) { return {std::unique_ptr<BYTE[]>(new BYTE[size]()), size}; }

// The broadcast of one change, exactly as long as its size says (so a reader
// that goes past it is caught), in the shape the faults ask for.
Block Broadcast(const sim::InterfaceChange& c, sim::HotPlugFaults::Shape shape, const std::wstring& otherClass) {
  using Shape = sim::HotPlugFaults::Shape;
  constexpr size_t kNameAt = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  if (shape == Shape::kVolume) {
    Block b = Allocate(sizeof(DEV_BROADCAST_VOLUME));
    auto* v = reinterpret_cast<DEV_BROADCAST_VOLUME*>(b.bytes.get());
    v->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
    v->dbcv_devicetype = DBT_DEVTYP_VOLUME;
    v->dbcv_unitmask = 1u << 3;
    return b;
  }
  GUID cls{};
  platform::ParseGuid(shape == Shape::kOtherClass ? otherClass : c.classGuid, cls);
  if (shape == Shape::kShortSize) {
    // The header and half of the class GUID.
    Block b = Allocate(sizeof(DEV_BROADCAST_HDR) + sizeof(GUID) / 2);
    auto* h = reinterpret_cast<DEV_BROADCAST_HDR*>(b.bytes.get());
    h->dbch_size = static_cast<DWORD>(b.size);
    h->dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::memcpy(b.bytes.get() + sizeof(DEV_BROADCAST_HDR), &cls, sizeof(GUID) / 2);
    return b;
  }
  const size_t chars = c.path.size() + (shape == Shape::kUnterminated ? 0 : 1);
  Block b = Allocate(kNameAt + chars * sizeof(WCHAR));
  auto* d = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(b.bytes.get());
  d->dbcc_size = static_cast<DWORD>(b.size);
  d->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  d->dbcc_classguid = cls;
  std::memcpy(b.bytes.get() + kNameAt, c.path.c_str(), chars * sizeof(WCHAR));
  return b;
}

std::vector<HWND> Recipients(const std::wstring& classGuid, std::uint64_t change) {
  std::vector<HWND> out;
  std::lock_guard lock(R().m);
  for (const auto& [handle, r] : R().registrations)
    if (r.classGuid == classGuid && r.since <= change) out.push_back(r.hwnd);
  return out;
}

// Windows that are not children (an owned dialog is top-level) nor message-only.
std::vector<HWND> TopLevelWindows() {
  using namespace platform::messages;
  std::vector<HWND> out;
  platform::sync::DomainLock lock(Domain());
  for (const auto& [hwnd, w] : Reg().windows)
    if (!w->destroying && w->parent != HWND_MESSAGE && !(w->style & WS_CHILD)) out.push_back(hwnd);
  return out;
}

// False when the send timed out (its block must then outlive it).
bool Send(HWND hwnd, WPARAM event, LPARAM data) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutW(hwnd, WM_DEVICECHANGE, event, data, SMTO_BLOCK, kSendTimeoutMs, &answer) ||
         GetLastError() != ERROR_TIMEOUT;
}

// The faults count only the notices someone is registered for.
void Deliver(const sim::InterfaceChange& c, std::uint64_t change) {
  if (Recipients(c.classGuid, change).empty()) return;
  std::uint64_t delayMs = 0;
  if (sim::HotPlugFaults::TakeDrop(c.arrival, delayMs)) return;
  if (delayMs) Sleep(static_cast<DWORD>(delayMs));
  const std::vector<HWND> to = Recipients(c.classGuid, change);
  Block b = Broadcast(c, sim::HotPlugFaults::TakeShape(), sim::HotPlugFaults::Get().otherClass);
  bool answered = true;
  for (HWND hwnd : to)
    answered &=
        Send(hwnd, c.arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(b.bytes.get()));
  if (answered) return;
  std::lock_guard lock(R().m);
  R().kept.push_back(std::move(b.bytes));
}

struct Batch {
  std::uint64_t change;  // its number, counted from 1
  std::vector<sim::InterfaceChange> interfaces;
};

struct Watch {
  std::mutex m;
  sim::InterfaceWatch watch;
  std::uint64_t changes = 0;
  std::vector<Batch> pending;  // one entry per topology change seen
};
Watch& W() {
  static auto* w = new Watch;
  return *w;
}

// Takes what changed since the last look, and gives the number the next
// change will have. A registration looks at once and is told from that
// number on: it starts from the bench as it was when it registered.
std::uint64_t Look() {
  std::lock_guard lock(W().m);
  auto changes = W().watch.Poll();
  if (!changes.empty()) W().pending.push_back({++W().changes, std::move(changes)});
  return W().changes + 1;
}

void Run() {
  for (;;) {
    Look();
    std::vector<Batch> batches;
    {
      std::lock_guard lock(W().m);
      batches.swap(W().pending);
    }
    for (const auto& b : batches) {
      for (const auto& c : b.interfaces) Deliver(c, b.change);
      for (HWND hwnd : TopLevelWindows()) Send(hwnd, DBT_DEVNODES_CHANGED, 0);
    }
    std::this_thread::sleep_for(kLookInterval);
  }
}

}  // namespace

HDEVNOTIFY RegisterDeviceNotificationW(HANDLE hRecipient, LPVOID NotificationFilter, DWORD Flags) {
  if (Flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  HWND hwnd = reinterpret_cast<HWND>(hRecipient);
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!NotificationFilter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const auto* hdr = static_cast<const DEV_BROADCAST_HDR*>(NotificationFilter);
  if (hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE || hdr->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  const auto* filter = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(NotificationFilter);
  const std::wstring cls = platform::GuidText(filter->dbcc_classguid);
  if (const std::uint32_t error = sim::HotPlugFaults::RegisterError(cls)) {
    SetLastError(error);
    return nullptr;
  }
  const std::uint64_t since = Look();
  Registry& r = R();
  std::lock_guard lock(r.m);
  auto handle = reinterpret_cast<HDEVNOTIFY>(r.next);
  r.next += 4;
  r.registrations[handle] = {hwnd, cls, since};
  if (!r.started) {
    r.started = true;
    std::thread(Run).detach();
  }
  return handle;
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY Handle) {
  std::lock_guard lock(R().m);
  if (!R().registrations.erase(Handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
