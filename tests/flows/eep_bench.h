// The EEPROM flows on the bench: the device's own memory an EEPROM of a
// chosen width and size (its WP input wired to pin A, as the bench's EEPROM
// boards are), the console mode the EEPROM flow objects exist in, and the
// EEPROM commands and register writes that reached the device.
#pragma once
#include <sim/chip_eeprom.h>

#include "device/ZvCamApi.h"
#include "ffu_bench.h"
#include "flows/EepromInfo.h"

namespace flowtest {

// One EEPROM transfer as the device took it: 0x91/0xD1 (16-bit), 0x8B/0xCB
// (8-bit), by the extension unit or by vendor request.
struct EepCommand {
  BYTE opcode;
  DWORD address, length;
  bool vendor;
  bool operator==(const EepCommand&) const = default;
};

inline std::vector<EepCommand> EepCommands() {
  std::vector<EepCommand> v;
  for (const auto& e : sim::ProxyDriver::Get().Events()) {
    const auto& s = e.setup;
    if (s.bmRequestType == 0x21 && s.bRequest == 0x01 && (s.wValue >> 8) == 10 && e.outData.size() == 8 &&
        e.outData[0] == 0x02) {
      const BYTE op = e.outData[1];
      if (op != 0x91 && op != 0xD1 && op != 0x8B && op != 0xCB) continue;
      const DWORD p1 = e.outData[2] | e.outData[3] << 8, p2 = e.outData[4] | e.outData[5] << 8;
      const DWORD p3 = e.outData[6] | e.outData[7] << 8;
      v.push_back({op, p3 << 16 | p1, p2, false});
    } else if ((s.bmRequestType & 0x60) == 0x40 && s.bRequest >= 0x35 && s.bRequest <= 0x38) {
      static constexpr BYTE kOps[] = {0xCB, 0x8B, 0xD1, 0x91};
      if (s.In() != (s.bRequest == 0x35 || s.bRequest == 0x37)) continue;  // 40 35 is the block erase
      v.push_back({kOps[s.bRequest - 0x35], static_cast<DWORD>((s.wValue >> 8) & 0x0F) << 16 | s.wIndex,
                   s.wLength, true});
    }
  }
  return v;
}

// The bytes written to a register by vendor request 40 24, in order.
inline std::vector<BYTE> RegisterWrites(DWORD address) {
  std::vector<BYTE> v;
  for (const auto& e : sim::ProxyDriver::Get().Events())
    if (e.setup.bmRequestType == 0x40 && e.setup.bRequest == 0x24 && e.setup.wIndex == address && !e.outData.empty())
      v.push_back(e.outData[0]);
  return v;
}

// The memory kind's byte, the block's tag, then a pattern.
inline Bytes EepImage(size_t size, BYTE kind) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<BYTE>(i * 13 + 1);
  image[0] = kind;
  if (size > 1) image[1] = tv::kConfigHeaderTag;
  return image;
}

template <class Flow>
class EepBench : public FfuBench {
 protected:
  EepBench(const char* memory, BYTE kind, DWORD size = 4096) : memory_(memory), kind_(kind), size_(size) {}
  void SetUp() override {
    sim::Topology::Update([&](sim::Topology& t) {
      t.devices.front().memory = memory_;
      t.devices.front().memorySize = size_;
    });
    FfuBench::SetUp();
    g_bCmdLineMode = 1;
    g_dwRomSize = size_;
    ASSERT_EQ(1, eep_.MP_OpenDevice(0));
    eep_.m_dwLibFlags = 0x40;  // as the console sets it
    sim::ProxyDriver::Get().ClearEvents();
  }
  void TearDown() override {
    g_nLibMode = 0;
    g_dwRomSize = kDefaultRomSize;
    sim::Eeprom::Clear();
    FfuBench::TearDown();
  }
  sim::MemoryKind Kind() const { return kind_ == 0x12 ? sim::MemoryKind::kEeprom16 : sim::MemoryKind::kEeprom8; }
  Bytes Eeprom(DWORD address, DWORD length) {
    const auto v = Chip()->Memory(Kind()).Read(address, length);
    return {v.begin(), v.end()};
  }
  void SetEeprom(DWORD address, const Bytes& data) {
    Chip()->Memory(Kind()).Write(address, {data.begin(), data.end()}, sim::ChipMemory::Program::kOverwrite);
  }
  void Wire(sim::EepromWp wp) { sim::Eeprom::Configure(name_, [&](sim::EepromSettings& s) { s.wp = wp; }); }
  void Stick(DWORD address) { sim::Eeprom::Configure(name_, [&](sim::EepromSettings& s) { s.stuck.insert(address); }); }
  // A failing command: every try of it (the wrappers' 8) after `skip` that match.
  void FailCommand(BYTE opcode, DWORD address, std::uint32_t skip = 0, std::uint32_t count = 8) {
    sim::ChipFault f;
    f.request = sim::ChipFault::Request::kCommand;
    f.opcode = opcode;
    f.address = address;
    f.skip = skip;
    f.count = count;
    f.effect = sim::ChipFault::Effect::kStall;
    sim::ChipFaults::Add(name_, f);
  }

  // Refuses vendor requests of a type and bRequest at an address, after
  // `skip` of them.
  void RefuseVendor(BYTE type, BYTE request, DWORD address, int skip = 0) {
    auto seen = std::make_shared<int>(0);
    sim::UsbBus::Get().SetFaultHook(name_, [=](const sim::ControlRequest& rq) {
      sim::FaultAction a;
      const auto& st = rq.setup;
      const DWORD at = static_cast<DWORD>((st.wValue >> 8) & 0x0F) << 16 | st.wIndex;
      if (st.bmRequestType != type || st.bRequest != request || at != address || (*seen)++ < skip) return a;
      a.kind = sim::FaultAction::Kind::kFailIoctl;
      a.error = 31;
      return a;
    });
  }

  static constexpr DWORD kDefaultRomSize = 0x40000;
  const char* memory_;
  BYTE kind_;
  DWORD size_;
  Flow eep_;
};

}  // namespace flowtest
