// One round trip on a bench: open device 0, qualify it, write and read back
// 300 bytes through the carrier, read the status pages; the USB trace holds
// exactly those requests.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include <sim/usb_trace.h>

#include "device/ExtUnit.h"
#include "discovery_bench.h"
#include "xu_bench.h"

using tvtest::DiscoveryBench;
using tvtest::HexOf;

namespace {

// The test keeps two accounts of one exchange: the requests it expects, built up in order, and
// those ClassRequests pulls back out of the trace file. Both use Traced, so setup and data compare
// as lower-case hex text. Tracing must start after the device is opened and the file must be read
// only once the transfers are over, because the two lists have to agree in length and order.
struct Traced {
  std::string setup, data;
};

std::vector<Traced> ClassRequests(const std::filesystem::path& file) {
  std::vector<Traced> out;
  std::ifstream in(file);
  // Sixteen hex digits are the eight setup bytes in wire order, so multi-byte fields read low byte
  // first. The data part may be empty.
  const std::regex re("\"setup\":\"([0-9a-f]{16})\",\"data\":\"([0-9a-f]*)\"");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // Prefixes 21 and a1 are class requests to an interface, out and in; other traffic in the
    // trace is dropped.
    if (std::regex_search(line, m, re) && (m[1].str().rfind("21", 0) == 0 || m[1].str().rfind("a1", 0) == 0))
      out.push_back({m[1], m[2]});
  }
  return out;
}

TEST(XuRoundTrip, QualifyWriteReadAndStatusPagesAsTraced) {
  DiscoveryBench bench([](sim::Topology& t) { t.AddDevice(tvtest::MakerDevice("a", "xhci0", 2)); });
  tvtest::TempDir dir;
  const auto trace = dir.Path() / "usb.jsonl";
  ZvCamDeviceContext ctx{};
  ASSERT_EQ(ZvCam_OpenDevice(&ctx, 0), 0u);
  sim::SetUsbTraceFile(trace);
  std::vector<BYTE> data(300), back(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7 + 1);
  // Thirteen status pages of 8 bytes each.
  std::vector<BYTE> pages(104);
  {
    // The inner block ends this object's life before the context it points to is closed.
    CExtUnit xu(&ctx, sim::kAudioExtensionUnitId);
    EXPECT_EQ(xu.DevQualify(), 1);
    EXPECT_EQ(xu.WriteMem(0x3000, 300, data.data(), nullptr, nullptr), 0);
    EXPECT_EQ(xu.ReadMem(0x3000, 300, back.data(), nullptr, nullptr), 0);
    EXPECT_EQ(xu.GetDevStatus(0, pages.data(), 104), 0);
  }
  sim::SetUsbTraceFile({});
  EXPECT_EQ(back, data);
  EXPECT_EQ(std::vector<BYTE>(pages.begin() + 24, pages.begin() + 32),
            std::vector<BYTE>(std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity)));

  // The last command carries address 0x3000 as 0030 and length 300 as 2c01.
  std::vector<Traced> expect = {{"2101000a00060800", "00d0000008000000"},
                                {"a181000b00060800", HexOf({std::begin(tv::kVendorIdentity), std::end(tv::kVendorIdentity)})},
                                {"2101000a00060800", "008200302c010000"}};
  // 300 bytes make 38 blocks; the last holds 4 data bytes and 4 zeros.
  for (size_t at = 0; at < 300; at += 8) {
    std::vector<BYTE> block(data.begin() + at, data.begin() + std::min<size_t>(at + 8, 300));
    block.resize(8, 0);
    expect.push_back({"2101000b00060800", HexOf(block)});
  }
  expect.push_back({"2101000a00060800", "00c200302c010000"});
  for (size_t at = 0; at < 300; at += 8) {
    std::vector<BYTE> block(data.begin() + at, data.begin() + std::min<size_t>(at + 8, 300));
    block.resize(8, 0);  // the device pads the last block with zeros
    expect.push_back({"a181000b00060800", HexOf(block)});
  }
  for (int p = 0; p < 13; ++p) {
    char block[17];
    std::snprintf(block, sizeof block, "00cd%02x0008000000", p);
    expect.push_back({"2101000a00060800", block});
    // The expected bytes come from the buffer just read, so this ties the wire to what the caller
    // received.
    expect.push_back({"a181000b00060800", HexOf({pages.begin() + p * 8, pages.begin() + p * 8 + 8})});
  }
  const auto traced = ClassRequests(trace);
  // Fatal, since the loop indexes both lists: 3 + 38 + 1 + 38 + 26 = 106 entries.
  ASSERT_EQ(traced.size(), expect.size());
  for (size_t i = 0; i < expect.size(); ++i) {
    EXPECT_EQ(traced[i].setup, expect[i].setup) << i;
    EXPECT_EQ(traced[i].data, expect[i].data) << i;
  }
  ZvCam_CloseDeviceInstance(&ctx);
  EXPECT_EQ(DiscoveryBench::Attachments(), 0u);
  EXPECT_EQ(bench.NewHandles(), 0);
}

}  // namespace
