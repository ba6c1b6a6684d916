// The live devices of this process's bench, their handlers and fault hooks.
#include <sim/bench.h>
#include <sim/chip_faults.h>
#include <sim/chip_nor.h>
#include <sim/usb_device.h>

namespace sim {

struct UsbBus::Live {
  std::string key;
  std::uint32_t arrivals = 0;
  std::shared_ptr<UsbDevice> device;
  std::shared_ptr<ControlHandler> handler;  // set by a test or made by the chip factory
  bool explicitHandler = false;
  std::uint32_t notReadyArrival = 0;
  std::uint32_t notReadyLeft = 0;
};

UsbBus& UsbBus::Get() {
  static UsbBus* bus = new UsbBus;
  return *bus;
}

UsbBus::Live& UsbBus::Entry(const std::string& name) {
  // Keyed by bench too: a process may switch benches (tests do).
  const std::string key = Bench::Current().Folder().string() + "|" + name;
  for (auto& l : live_)
    if (l->key == key) return *l;
  live_.push_back(std::make_shared<Live>());
  live_.back()->key = key;
  return *live_.back();
}

std::shared_ptr<UsbDevice> UsbBus::Device(const DeviceSpec& spec) {
  if (!spec.plugged || !spec.devinst) return nullptr;
  // The bench's devices answer as the whole chip (model, SPI flash, NOR) in
  // every program; registered here, before the lock the registration takes.
  InstallNorFlash();
  std::lock_guard lock(mutex_);
  Live& l = Entry(spec.name);
  if (!l.device || l.arrivals != spec.arrivals) {
    l.device = std::make_shared<UsbDevice>(spec);
    l.arrivals = spec.arrivals;
    if (!l.explicitHandler) {
      l.handler = nullptr;
      for (auto& [chip, factory] : chips_)
        if (chip == spec.chip) l.handler = factory(spec);
    }
    l.device->SetHandler(l.handler);
  }
  return l.device;
}

void UsbBus::SetHandler(const std::string& device, std::shared_ptr<ControlHandler> handler) {
  std::lock_guard lock(mutex_);
  Live& l = Entry(device);
  l.handler = std::move(handler);
  l.explicitHandler = l.handler != nullptr;
  if (l.device) l.device->SetHandler(l.handler);
}

void UsbBus::RegisterChip(const std::string& chip, ChipFactory factory) {
  std::lock_guard lock(mutex_);
  chips_.emplace_back(chip, std::move(factory));
}

void UsbBus::SetFaultHook(const std::string& device, FaultHook hook) {
  std::lock_guard lock(mutex_);
  std::erase_if(hooks_, [&](const auto& h) { return h.first == device; });
  if (hook) hooks_.emplace_back(device, std::move(hook));
}

FaultAction UsbBus::Fault(const ControlRequest& request) {
  // A plan left in the bench for this process arms its faults before the
  // first request runs.
  ChipFaults::LoadPlans();
  std::vector<FaultHook> hooks;
  {
    std::lock_guard lock(mutex_);
    for (auto& [device, hook] : hooks_)
      if (device.empty() || device == request.device) hooks.push_back(hook);
  }
  for (auto& hook : hooks) {
    FaultAction a = hook(request);
    if (a.kind != FaultAction::Kind::kNone) return a;
  }
  return {};
}

bool UsbBus::ConsumeNotReady(const DeviceSpec& spec) {
  if (!spec.notReady) return false;
  std::lock_guard lock(mutex_);
  Live& l = Entry(spec.name);
  if (l.notReadyArrival != spec.arrivals) {
    l.notReadyArrival = spec.arrivals;
    l.notReadyLeft = spec.notReady;
  }
  if (!l.notReadyLeft) return false;
  --l.notReadyLeft;
  return true;
}

void UsbBus::Reset() {
  std::lock_guard lock(mutex_);
  live_.clear();
  hooks_.clear();
}

}  // namespace sim
