// The NOR-flash vendor requests: 40 29 chip erase, 40 2A program, C0 2B
// read, 40 2C tag. Addresses and lengths are encoded as for the chip's data
// requests (wValue bits 8-11 the address's bits 16-19, wIndex the low 16).
#include <sim/chip_nor.h>

#include <map>
#include <mutex>

#include <sim/bench.h>
#include <sim/timing.h>
#include <sim/usb_device.h>

namespace sim {

namespace {

// Answers four vendor requests directly on the chip model's SPI memory and passes every other
// request to the next handler. Each accepted one is appended to a process-wide event log, keyed by
// bench folder and device and guarded by one mutex; a stalled one changes no memory and leaves no
// event. InstallNorFlash puts this front ahead of a SpiFlashFront, so the requests taken here
// never reach that handler's protection and busy handling.
constexpr std::uint8_t kIn = 0xC0, kOut = 0x40;
constexpr std::uint8_t kErase = 0x29, kProgram = 0x2A, kRead = 0x2B, kTag = 0x2C;

// wValue 0x0300 with wIndex 0x1234 gives 0x31234; bits 12-15 of wValue are dropped, so no address
// exceeds 0xFFFFF.
std::uint32_t DataAddress(const SetupPacket& s) { return ((s.wValue >> 8) & 0x0Fu) << 16 | s.wIndex; }

struct Log {
  std::mutex m;
  std::map<std::string, std::vector<NorEvent>> events;  // bench|device
};
Log& L() {
  // Never deleted, so the log stays usable while other statics are being destroyed.
  static Log* l = new Log;
  return *l;
}
std::string Key(const std::string& device) { return Bench::Current().Folder().string() + "|" + device; }

void Record(const std::string& device, NorEvent e) {
  std::lock_guard lock(L().m);
  L().events[Key(device)].push_back(e);
}

}  // namespace

std::vector<NorEvent> NorFlash::Events(const std::string& device) {
  std::lock_guard lock(L().m);
  auto it = L().events.find(Key(device));
  return it == L().events.end() ? std::vector<NorEvent>{} : it->second;
}

void NorFlash::Clear(const std::string& device) {
  std::lock_guard lock(L().m);
  if (!device.empty()) {
    L().events.erase(Key(device));
    return;
  }
  // The key of an empty name still ends in the separator, so a bench whose path merely starts the
  // same is not matched.
  const std::string prefix = Key("");
  std::erase_if(L().events, [&](const auto& e) { return e.first.rfind(prefix, 0) == 0; });
}

NorFlashFront::NorFlashFront(std::shared_ptr<ChipModel> model, std::shared_ptr<ControlHandler> next)
    : model_(std::move(model)), next_(std::move(next)) {}

ControlHandler::Result NorFlashFront::Control(const SetupPacket& setup, const std::vector<std::uint8_t>& out,
                                              std::vector<std::uint8_t>& in) {
  const bool nor = (setup.bmRequestType == kOut && (setup.bRequest == kErase || setup.bRequest == kProgram ||
                                                    setup.bRequest == kTag)) ||
                   (setup.bmRequestType == kIn && setup.bRequest == kRead);
  if (!nor) return next_->Control(setup, out, in);
  ChipMemory& m = model_->Memory(MemoryKind::kSpi);
  const std::uint32_t a = DataAddress(setup), n = setup.wLength;
  // Testing a first keeps Size() - a from wrapping, and comparing n with the rest avoids overflow
  // in a + n.
  const bool fits = a <= m.Size() && n <= m.Size() - a;
  const std::string& device = model_->Device();
  switch (setup.bRequest) {
    case kErase:
    case kTag:
      // Strict framing: these carry no data.
      if (n != 0 || !out.empty()) return Result::kStall;
      if (setup.bRequest == kErase) {
        // The address in the request is ignored: an erase covers the whole memory.
        m.Fill(0, m.Size(), m.Erased());
        if (Timing::On()) Timing::Chip(ChipWork::kChipErase, 0, m.Size());
      }
      Record(device, {setup.bRequest == kErase ? NorEvent::Kind::kErase : NorEvent::Kind::kTag, 0, 0});
      return Result::kAck;
    case kProgram:
      if (!fits || out.size() != n) return Result::kStall;
      // Programming can only clear bits: 0x3C written over 0xF0 leaves 0x30.
      m.Write(a, out, ChipMemory::Program::kAnd);
      if (Timing::On()) Timing::Chip(ChipWork::kSpiProgram, a, n);
      Record(device, {NorEvent::Kind::kProgram, a, n});
      return Result::kAck;
    default:
      if (!fits) return Result::kStall;
      in = m.Read(a, n);
      Record(device, {NorEvent::Kind::kRead, a, n});
      return Result::kAck;
  }
}

void InstallNorFlash() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallSpiFlash();
    for (const ChipPersonality& p : Personalities())
      UsbBus::Get().RegisterChip(p.name, [](const DeviceSpec& spec) -> std::shared_ptr<ControlHandler> {
        auto model = FindChipModel(spec.name);
        if (!model) return nullptr;
        // Both fronts hold the same model, so they work on one memory.
        return std::make_shared<NorFlashFront>(model, std::make_shared<SpiFlashFront>(model));
      });
  });
}

}  // namespace sim
