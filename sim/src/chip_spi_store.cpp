// The SPI flash's settings, event list and boot records per device of the
// current bench, and the install that puts the front before the chip model.
#include <sim/chip_spi.h>

#include <sim/bench.h>
#include <sim/usb_device.h>

namespace sim {

namespace {

struct DeviceState {
  SpiFlashSettings settings;
  std::vector<SpiEvent> events;
};
struct Store {
  std::mutex m;
  std::map<std::string, DeviceState> devices;  // bench|device
};
Store& S() {
  static Store* s = new Store;
  return *s;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

}  // namespace

void SpiFlash::Configure(const std::string& device, const std::function<void(SpiFlashSettings&)>& edit) {
  std::lock_guard lock(S().m);
  edit(S().devices[Key(device)].settings);
}

SpiFlashSettings SpiFlash::Settings(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? SpiFlashSettings{} : it->second.settings;
}

std::vector<SpiEvent> SpiFlash::Events(const std::string& device) {
  std::lock_guard lock(S().m);
  auto it = S().devices.find(Key(device));
  return it == S().devices.end() ? std::vector<SpiEvent>{} : it->second.events;
}

void SpiFlash::ClearEvents(const std::string& device) {
  std::lock_guard lock(S().m);
  S().devices[Key(device)].events.clear();
}

void SpiFlash::Clear(const std::string& device) {
  std::lock_guard lock(S().m);
  if (device.empty())
    S().devices.clear();
  else
    S().devices.erase(Key(device));
}

// Bounded: a long run keeps its latest events.
void SpiFlash::Record(const std::string& device, SpiEvent event) {
  constexpr std::size_t kMaxEvents = 1u << 16;
  std::lock_guard lock(S().m);
  auto& events = S().devices[Key(device)].events;
  if (events.size() >= kMaxEvents) events.erase(events.begin(), events.begin() + kMaxEvents / 2);
  events.push_back(event);
}

// Registered after the chip model's own factory, so the model exists (and is
// found by name) when the front is made around it; the bus keeps the last.
void InstallSpiFlash() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallChipModel();
    for (const ChipPersonality& p : Personalities())
      UsbBus::Get().RegisterChip(p.name, [](const DeviceSpec& spec) -> std::shared_ptr<ControlHandler> {
        auto model = FindChipModel(spec.name);
        if (!model) return nullptr;
        return std::make_shared<SpiFlashFront>(model);
      });
  });
}

}  // namespace sim
