// The default bench with the SPI flash front before the chip, an IC-type
// table of a chosen IC type, an empty configuration, the fake main dialog
// and a flow object that has opened the device.
#pragma once
#include <win/messages.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base_bench.h"
#include "config/ICTypeIni.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "fake_main_dlg.h"
#include "flows/SpiFlash.h"

#include <sim/chip_spi.h>
#include <sim/chip_vendor.h>

namespace flowtest {

inline constexpr UINT kSentinel = WM_USER + 0x7F;
inline constexpr DWORD kTag = 0xEFFE;

class SpiBench : public FlowBench {
 protected:
  // The order matters: the flash front and the configuration exist before the base bench starts,
  // the name is asked for after that, and the IC-type table is ready before the device is opened.
  // The event log is cleared last, so a test doesn't see the traffic of the opening.
  void SetUp() override {
    sim::InstallSpiFlash();
    ResetConfigGlobals();
    g_pConfigFile = new CIniFile(CString());
    FlowBench::SetUp();
    name_ = DeviceName();
    UseICType(0);
    ASSERT_EQ(1, flow_.MP_OpenDevice(0));
    sim::SpiFlash::ClearEvents(name_);
  }
  void TearDown() override {
    FlowBench::TearDown();
    sim::SpiFlash::Clear();
    sim::ChipVendorKnobs::Clear();
    DeleteICTypeTables();
    ResetConfigGlobals();
    g_bCmdLineMode = 0;
  }


 public:
  static void UseICType(BYTE ic) {
    ICTypeTableGuard lock(ICTypeTableLock());
    CICTypeIni* t = ResetICTypeTable();
    t->LoadFromText(L"[Vendor Info M1]\nTagAddress=0xEFFE\n");
    t->SetICType(ic);
  }
  std::shared_ptr<sim::ChipModel> Chip() { return sim::FindChipModel(name_); }
  void SetChipId(BYTE b0, BYTE b1) {
    Chip()->SetRegister(0xFE21, b0);
    Chip()->SetRegister(0xFE22, b1);
  }
  void Configure(const std::function<void(sim::SpiFlashSettings&)>& edit) { sim::SpiFlash::Configure(name_, edit); }
  std::vector<sim::SpiEvent> Events(std::initializer_list<sim::SpiEvent::Kind> kinds = {}) {
    std::vector<sim::SpiEvent> all = sim::SpiFlash::Events(name_), some;
    for (const auto& e : all)
      if (kinds.size() == 0 || std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end()) some.push_back(e);
    return some;
  }
  std::vector<BYTE> Flash(DWORD address, DWORD length) {
    auto v = Chip()->Memory(sim::MemoryKind::kSpi).Read(address, length);
    return {v.begin(), v.end()};
  }
  void SetFlash(DWORD address, const std::vector<BYTE>& data) {
    Chip()->Memory(sim::MemoryKind::kSpi).Write(address, {data.begin(), data.end()},
                                                sim::ChipMemory::Program::kOverwrite);
  }
  // Everything posted so far, once the dialog has handled it.
  std::vector<flowtest::Posted> Posts() { return dlg_.Drain(); }
  std::vector<WPARAM> PostedOf(UINT message) { return flowtest::PostedOf(dlg_, message); }

  FakeMainDlg dlg_;
  // Declared after dlg_ because it holds its address, and so destroyed before it.
  ScopedMainDlg scope_{&dlg_};
  std::string name_;
};

}  // namespace flowtest
