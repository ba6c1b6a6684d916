// Standard descriptors of the simulated devices (one descriptor set per device kind).
#include <sim/usb_device.h>

#include <algorithm>

#include <tv/vendor_constants.h>

namespace sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

// USB fields are little-endian: 0x0200 goes out as 00 02.
void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Append(Bytes& b, std::initializer_list<unsigned> bytes) {
  for (unsigned v : bytes) b.push_back(static_cast<std::uint8_t>(v));
}

Bytes DeviceDescriptor(const DeviceSpec& s) {
  Bytes d;
  // Composite: class/subclass/protocol EF/02/01 (interface association).
  Append(d, {18, 0x01});
  Put16(d, 0x0200);
  Append(d, {0xEF, 0x02, 0x01, 64});
  Put16(d, s.vid);
  Put16(d, s.pid);
  Put16(d, s.rev);
  // String indexes 1, 2 and 3 must match the order BuildDescriptors() fills set.strings in; 0
  // means no serial. The last byte is the configuration count.
  Append(d, {1, 2, s.serial.empty() ? 0u : 3u, 1});
  return d;
}

// Audio control interface 0 (with the maker's extension unit), one
// streaming interface, and for a camera a video control interface.
Bytes ConfigurationDescriptor(const DeviceSpec& s) {
  // Built before its header, which has to state the total length.
  Bytes body;
  Append(body, {9, 0x04, kAudioControlInterface, 0, 0, 0x01, 0x01, 0, 0});
  Bytes cs;
  Append(cs, {12, 0x24, 0x02, 1, 0x01, 0x01, 0, 2, 0x03, 0x00, 0, 0});  // input terminal 1: USB streaming
  Append(cs, {15, 0x24, 0x08, kAudioExtensionUnitId});                  // extension unit
  Put16(cs, tv::kMakerVendorId);
  Append(cs, {1, 1, 2, 0x03, 0x00, 0, 1, 0xFF, 0});
  Append(cs, {9, 0x24, 0x03, 3, 0x01, 0x03, 0, kAudioExtensionUnitId, 0});  // output terminal 3: speaker
  // The class-specific total counts its own 9-byte header: 9 + 12 + 15 + 9 = 45.
  const unsigned csTotal = 9 + static_cast<unsigned>(cs.size());
  Append(body, {9, 0x24, 0x01});
  Put16(body, 0x0100);
  Put16(body, csTotal);
  Append(body, {1, 1});
  body.insert(body.end(), cs.begin(), cs.end());
  Append(body, {9, 0x04, 1, 0, 0, 0x01, 0x02, 0, 0});
  // Alternate setting 0 has no endpoint, so an idle stream reserves no bandwidth; setting 1 adds
  // the isochronous one.
  Append(body, {9, 0x04, 1, 1, 1, 0x01, 0x02, 0, 0});
  Append(body, {7, 0x24, 0x01, 1, 1, 0x01, 0x00});
  // The rate takes three bytes, low first: 0x00BB80 is 48000 Hz.
  Append(body, {11, 0x24, 0x02, 0x01, 2, 2, 16, 1, 0x80, 0xBB, 0x00});
  // 0x00C0 is 192 bytes, one millisecond of sound: 48 frames of 2 channels at 2 bytes.
  Append(body, {9, 0x05, 0x01, 0x09, 0xC0, 0x00, 1, 0, 0});
  Append(body, {7, 0x25, 0x01, 0x01, 0, 0, 0});
  // Counts interface numbers, not descriptors: the two settings of interface 1 count once.
  unsigned interfaces = 2;
  if (s.camera) {
    Append(body, {9, 0x04, 2, 0, 0, 0x0E, 0x01, 0, 0});
    Append(body, {12, 0x24, 0x01, 0x00, 0x01, 12, 0, 0x00, 0x6C, 0xDC, 0x02, 0});
    interfaces = 3;
  }
  Bytes c;
  Append(c, {9, 0x02});
  // Without a camera the body is 106 bytes and the total 115; the camera's 21 bytes make it 136.
  Put16(c, 9 + static_cast<unsigned>(body.size()));
  Append(c, {interfaces, 1, 0, 0x80, 50});
  c.insert(c.end(), body.begin(), body.end());
  return c;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace

std::vector<std::uint8_t> StringDescriptor(const std::wstring& text) {
  // The wire carries UTF-16LE whatever the host's wchar_t is.
  std::vector<std::uint16_t> units;
  for (wchar_t wc : text) {
    auto cp = static_cast<std::uint32_t>(wc);
    // Code points above 16 bits become a surrogate pair: U+1F600 leaves 0xF600, giving D83D and
    // DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      units.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
      units.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      units.push_back(static_cast<std::uint16_t>(cp));
    }
  }
  // The length must fit one byte and stay even, so text is cut at 126 units: 2 + 252 = 254.
  const size_t len = std::min<size_t>(2 + units.size() * sizeof(std::uint16_t), 254);
  Bytes d = {static_cast<std::uint8_t>(len), 0x03};
  for (size_t i = 0; 2 + 2 * i < len; ++i) Put16(d, units[i]);
  return d;
}

DescriptorSet BuildDescriptors(const DeviceSpec& spec) {
  DescriptorSet set;
  set.device = DeviceDescriptor(spec);
  set.configuration = ConfigurationDescriptor(spec);
  set.strings = {Wide(spec.manufacturer), Wide(spec.product)};
  // Added last, so a missing serial shifts no other index.
  if (!spec.serial.empty()) set.strings.push_back(Wide(spec.serial));
  return set;
}

}  // namespace sim
