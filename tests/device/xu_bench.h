// The proxy bench with the chip model answering, a device context attached
// to device "a", and the wire as the driver saw it.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "device/ExtUnit.h"
#include "device/ZvCamDevice.h"
#include "proxy_bench.h"

#include <platform/clock.h>
#include <sim/chip_faults.h>
#include <sim/chip_model.h>

namespace tvtest {

inline std::string HexOf(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

class XuBench {
 public:
  XuBench() {
    sim::InstallChipModel();
    std::memset(&ctx_, 0, sizeof ctx_);
    std::memcpy(ctx_.magic, ZV_CONTEXT_MAGIC, 4);
    ctx_.hZvProxyDev = proxy_.Attach("a");
    ctx_.dwInterface = sim::kAudioControlInterface;
  }
  ~XuBench() { sim::ChipFaults::Clear(); }

  ZvCamDeviceContext* Context() { return &ctx_; }
  std::shared_ptr<sim::ChipModel> Chip() {
    if (!sim::FindChipModel("a")) {
      // The model is made at the device's first request.
      ZvProxy_GetDeviceDescriptor(ctx_.hZvProxyDev, descriptor_);
      sim::ProxyDriver::Get().ClearEvents();
    }
    return sim::FindChipModel("a");
  }
  // Each submitted request as "setup:out data" in hexadecimal.
  static std::vector<std::string> Wire() {
    std::vector<std::string> lines;
    for (const auto& e : ProxyBench::Events()) {
      if (e.ioctl != IOCTL_ZELUPX_SUBMIT_URB) continue;
      const auto setup = e.setup.Bytes();
      lines.push_back(HexOf({setup.begin(), setup.end()}) + ":" + HexOf(e.outData));
    }
    return lines;
  }
  static std::vector<std::string> Commands() {
    std::vector<std::string> lines;
    for (const auto& l : Wire())
      if (l.rfind("2101000a", 0) == 0) lines.push_back(l.substr(17));
    return lines;
  }
  static void ClearWire() { sim::ProxyDriver::Get().ClearEvents(); }

 private:
  ProxyBench proxy_;
  ZvCamDeviceContext ctx_;
  BYTE descriptor_[18] = {};
};

}  // namespace tvtest
