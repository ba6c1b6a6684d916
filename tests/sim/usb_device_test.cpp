// The simulated USB device answers standard requests as a device does.
#include <gtest/gtest.h>

#include <sim/usb_device.h>
#include <sim/usb_topology.h>
#include <sim/usb_trace.h>
#include <tv/vendor_constants.h>

#include <fstream>

#include "support/fixtures.h"

namespace {

// Spaces may stand between pairs of digits, so expected descriptors can be written in 16-bit
// groups: "0403 0904" is 04 03 09 04.
std::vector<std::uint8_t> Hex(const char* text) {
  std::vector<std::uint8_t> v;
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    v.push_back(static_cast<std::uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return v;
}

// Sets a manufacturer and a serial but no product. The string test reads them back by their
// descriptor indexes, 1 and 3.
sim::DeviceSpec Spec() {
  sim::DeviceSpec s;
  s.name = "d";
  s.vid = tv::kMakerVendorId;
  s.pid = tv::kDefaultProductId;
  s.rev = tv::kDefaultRevision;
  s.manufacturer = "Zel";
  s.serial = "A1";
  return s;
}

// Standard GET_DESCRIPTOR: the high byte of `value` is the descriptor type and the low byte its
// index, so 0x0301 is string 1. `index` carries the language for strings.
std::uint32_t Get(sim::UsbDevice& d, std::uint16_t value, std::uint16_t index, std::uint16_t length,
                  std::vector<std::uint8_t>& in) {
  return d.Control({0x80, 6, value, index, length}, {}, in);
}

TEST(UsbDevice, StringDescriptorsAreUtf16LittleEndian) {
  sim::UsbDevice d(Spec());
  std::vector<std::uint8_t> in;
  ASSERT_EQ(Get(d, 0x0300, 0, 255, in), sim::usbd::kSuccess);
  // String 0 is the list of languages: 4 bytes long, type 3, then 0x0409 low byte first.
  EXPECT_EQ(in, Hex("0403 0904"));
  ASSERT_EQ(Get(d, 0x0301, 0x0409, 255, in), sim::usbd::kSuccess);
  // "Zel" takes 2 header bytes and 3 * 2 for the text, so the length byte is 8.
  EXPECT_EQ(in, Hex("0803 5a00 6500 6c00"));
  ASSERT_EQ(Get(d, 0x0303, 0x0409, 255, in), sim::usbd::kSuccess);
  EXPECT_EQ(in, Hex("0603 4100 3100"));
  // A character beyond 16 bits becomes a surrogate pair: 0x1F50A - 0x10000 = 0xF50A, which splits
  // into D83D and DD0A. The result is the same whether wchar_t has 16 or 32 bits.
  EXPECT_EQ(sim::StringDescriptor(L"\U0001F50A"), Hex("0603 3dd8 0add"));
  EXPECT_EQ(Get(d, 0x0304, 0x0409, 255, in), sim::usbd::kStallPid);
}

TEST(UsbDevice, DescriptorsAreCutToWLength) {
  sim::UsbDevice d(Spec());
  std::vector<std::uint8_t> in;
  ASSERT_EQ(Get(d, 0x0100, 0, 8, in), sim::usbd::kSuccess);
  // Cut to 8 bytes, yet the first byte still says 0x12, the full 18. Hosts read this much first to
  // learn the packet size, 0x40 at the end.
  EXPECT_EQ(in, Hex("1201 0002 ef02 0140"));
  ASSERT_EQ(Get(d, 0x0200, 0, 9, in), sim::usbd::kSuccess);
  ASSERT_EQ(in.size(), 9u);
  // Bytes 2 and 3 of the header give the total length, which the long read below must return in
  // full and no more.
  const unsigned total = in[2] | in[3] << 8;
  ASSERT_EQ(Get(d, 0x0200, 0, 0xFFFF, in), sim::usbd::kSuccess);
  EXPECT_EQ(in.size(), total);
  EXPECT_EQ(Get(d, 0x0201, 0, 9, in), sim::usbd::kStallPid) << "one configuration only";
}

TEST(UsbDevice, TheFirstInterfaceIsAudioControlWithTheMakersExtensionUnit) {
  sim::UsbDevice d(Spec());
  const auto& c = d.Descriptors().configuration;
  // Skips the 9-byte configuration descriptor, so `at` stands on the first interface descriptor.
  size_t at = 9;
  ASSERT_EQ(c[at + 1], 0x04);
  EXPECT_EQ(c[at + 2], sim::kAudioControlInterface);
  EXPECT_EQ(c[at + 5], 0x01);  // audio
  EXPECT_EQ(c[at + 6], 0x01);  // control
  bool found = false;
  // Steps from descriptor to descriptor by the length byte, through the class-specific ones (0x24)
  // that follow the interface, and stops at another type or at the end. Every length must be above
  // zero for the walk to advance.
  for (at += c[at]; at < c.size() && c[at + 1] == 0x24; at += c[at])
    if (c[at + 2] == 0x08) {
      EXPECT_EQ(c[at + 3], sim::kAudioExtensionUnitId);
      EXPECT_EQ(c[at + 4] | c[at + 5] << 8, tv::kMakerVendorId);
      found = true;
    }
  // Without this flag a missing extension unit would pass, as the checks in the loop would simply
  // not run.
  EXPECT_TRUE(found);
}

TEST(UsbDevice, ClassAndVendorRequestsGoToTheHandlerOrStall) {
  sim::UsbDevice d(Spec());
  std::vector<std::uint8_t> in;
  // With no handler set yet, the device refuses a vendor request itself.
  EXPECT_EQ(d.Control({0xC0, 7, 0, 0, 8}, {}, in), sim::usbd::kStallPid);
  struct Chip : sim::ControlHandler {
    Result Control(const sim::SetupPacket& s, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>& reply) override {
      // Replies with 16 bytes, more than the host asks for, to show that the device and not the
      // handler cuts the data to wLength.
      reply.assign(16, s.bRequest);
      return s.bRequest == 7 ? Result::kAck : Result::kStall;
    }
  };
  d.SetHandler(std::make_shared<Chip>());
  ASSERT_EQ(d.Control({0xC0, 7, 0, 0, 8}, {}, in), sim::usbd::kSuccess);
  EXPECT_EQ(in, std::vector<std::uint8_t>(8, 7)) << "never more than wLength";
  // Request 9 is one the handler stalls; the device passes that on as a stall status.
  EXPECT_EQ(d.Control({0x40, 9, 0, 0, 0}, {}, in), sim::usbd::kStallPid);
}

TEST(UsbBus, AChipFactoryMakesTheHandlerOfItsDevicesAfterEachArrival) {
  tvtest::FreshBench bench;
  int made = 0;
  struct Chip : sim::ControlHandler {
    Result Control(const sim::SetupPacket&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&) override {
      return Result::kAck;
    }
  };
  // The bus is shared by the process and the factory holds a reference to the local `made`, so no
  // device of this chip may be created after the test ends.
  sim::UsbBus::Get().RegisterChip("factory-test", [&](const sim::DeviceSpec&) {
    ++made;
    return std::make_shared<Chip>();
  });
  sim::Topology t = sim::Topology::Bare();
  sim::DeviceSpec spec = Spec();
  spec.parent = "xhci0";
  spec.chip = "factory-test";
  // A reference to the topology's own entry; Reenumerate and Unplug below must act on this one,
  // not on `spec`.
  sim::DeviceSpec& d = t.AddDevice(spec);
  auto first = sim::UsbBus::Get().Device(d);
  ASSERT_NE(first, nullptr);
  std::vector<std::uint8_t> in;
  EXPECT_EQ(first->Control({0x40, 1, 0, 0, 0}, {}, in), sim::usbd::kSuccess);
  // Asking again without a new arrival returns the same device with its handler.
  EXPECT_EQ(sim::UsbBus::Get().Device(d), first);
  t.Reenumerate(d);
  EXPECT_NE(sim::UsbBus::Get().Device(d), first);
  // Three lookups found a device but only two arrivals took place, and the factory ran once for
  // each arrival.
  EXPECT_EQ(made, 2);
  t.Unplug(d);
  EXPECT_EQ(sim::UsbBus::Get().Device(d), nullptr);
  sim::UsbBus::Get().Reset();
}

TEST(UsbTrace, OneJsonObjectPerLine) {
  const std::uint8_t setup[8] = {0xC0, 0x07, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00};
  const std::uint8_t data[2] = {0xAB, 0x01};
  // The setup bytes are printed in wire order, so a length of 8 reads 0800. Each backslash of the
  // device path is doubled, as JSON requires.
  EXPECT_EQ(sim::UsbTraceLine(1234, L"USB\\VID_1&PID_2\\x", setup, data, 2, 0),
            "{\"t\":1234,\"dev\":\"USB\\\\VID_1&PID_2\\\\x\",\"setup\":\"c007030000000800\",\"data\":\"ab01\",\"status\":0}");
  // Null data with length 0 is allowed and gives an empty string, not a missing key.
  EXPECT_EQ(sim::UsbTraceLine(5, L"d", setup, nullptr, 0, 31),
            "{\"t\":5,\"dev\":\"d\",\"setup\":\"c007030000000800\",\"data\":\"\",\"status\":31}");
}

TEST(UsbTrace, AppendsToTheFileWhileOn) {
  tvtest::TempDir dir;
  const auto file = dir.Path() / "usb.jsonl";
  const std::uint8_t setup[8] = {};
  sim::SetUsbTraceFile(file);
  EXPECT_TRUE(sim::UsbTraceEnabled());
  sim::TraceUsbRequest(L"a", setup, nullptr, 0, 0);
  sim::TraceUsbRequest(L"b", setup, nullptr, 0, 0);
  // An empty path turns tracing off; the request made after it must leave no line.
  sim::SetUsbTraceFile({});
  EXPECT_FALSE(sim::UsbTraceEnabled());
  sim::TraceUsbRequest(L"c", setup, nullptr, 0, 0);
  std::ifstream in(file);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) ++lines;
  // Two lines also show that the second request was appended and did not replace the first.
  EXPECT_EQ(lines, 2);
}

}  // namespace
