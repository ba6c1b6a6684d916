// The default bench for the OTP flows: the device's 16 KB OTP laid out
// through the bench's fixture API, the fake main dialog, memory type 6 and an
// OTP flow object that has opened the device.
#pragma once
#include <win/messages.h>

#include <string>
#include <vector>

#include "base_bench.h"
#include "fake_main_dlg.h"
#include "flows/OTPInfo.h"
#include "flows/SpiFlash.h"

#include <sim/chip_otp.h>

namespace flowtest {

class OtpBench : public FlowBench {
 protected:
  void SetUp() override {
    FlowBench::SetUp();
    name_ = DeviceName();
    // Before its first request: a device whose own memory is its OTP boots from it.
    if (OtpDevice())
      sim::Topology::Update([](sim::Topology& t) {
        t.devices.front().memory = "otp";
        t.devices.front().memorySize = sim::otp::kSize;
      });
    g_nMemoryType = 6;
    g_bCmdLineMode = 1;
    ASSERT_EQ(1, otp_.MP_OpenDevice(0));
  }
  virtual bool OtpDevice() const { return false; }
  void TearDown() override {
    FlowBench::TearDown();
    sim::OtpCells::Clear();
    g_bCmdLineMode = 0;
  }

 public:
  sim::ChipMemory& Otp() { return sim::FindChipModel(name_)->Memory(sim::MemoryKind::kOtp); }
  std::vector<BYTE> OtpBytes(DWORD address, DWORD length) {
    const auto v = Otp().Read(address, length);
    return {v.begin(), v.end()};
  }
  void Entry(int n, WORD address, WORD length, BYTE flag) { sim::SetOtpVDEntry(Otp(), n, address, length, flag); }
  void Ecc(int n, WORD address, BYTE value, BYTE marker) { sim::SetOtpECCEntry(Otp(), n, address, value, marker); }
  void Raw(DWORD address, const std::vector<BYTE>& bytes) {
    sim::SetOtpBytes(Otp(), address, {bytes.begin(), bytes.end()});
  }
  void Configure(const std::function<void(sim::OtpSettings&)>& edit) { sim::OtpCells::Configure(name_, edit); }
  std::vector<flowtest::Posted> Posts() { return dlg_.Drain(); }
  std::vector<WPARAM> PostedOf(UINT message) { return flowtest::PostedOf(dlg_, message); }
  // The next read of the entry or chunk at address fails (after skip others).
  void FailReadAt(DWORD address, std::uint32_t skip = 0) {
    sim::ChipFault f;
    f.skip = skip;
    f.request = sim::ChipFault::Request::kCommand;
    f.opcode = 0xD7;
    f.address = address;
    sim::ChipFaults::Add(name_, f);
  }

  FakeMainDlg dlg_;
  ScopedMainDlg scope_{&dlg_};
  std::string name_;
  COTPInfo_USB otp_;
};

}  // namespace flowtest
