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

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// One descriptor: its length, its type, then the body.
void Desc(Bytes& out, unsigned type, const Bytes& body) {
  out.push_back(static_cast<std::uint8_t>(body.size() + 2));
  out.push_back(static_cast<std::uint8_t>(type));
  out.insert(out.end(), body.begin(), body.end());
}

// A body built field by field.
struct Body {
  Bytes b;
  Body& u8(unsigned v) { return Append(b, {v}), *this; }
  Body& u16(unsigned v) { return Put16(b, v), *this; }
  Body& u32(std::uint32_t v) { return Put32(b, v), *this; }
  Body& raw(const std::uint8_t* p, size_t n) { return b.insert(b.end(), p, p + n), *this; }
  operator const Bytes&() const { return b; }
};

constexpr unsigned kCsInterface = 0x24, kCsEndpoint = 0x25;
constexpr unsigned kVideoStreamingInterface = kVideoControlInterface + 1;
constexpr unsigned kVideoStreamEndpoint = 0x81;
constexpr std::uint8_t kYuy2Guid[16] = {'Y', 'U', 'Y', '2', 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// A frame descriptor: discrete intervals, or a continuous range when none are given.
void Frame(Bytes& out, unsigned subtype, unsigned index, unsigned w, unsigned h, std::vector<std::uint32_t> intervals,
           std::uint32_t min = 0, std::uint32_t max = 0, std::uint32_t step = 0) {
  Body f;
  f.u8(subtype).u8(index).u8(0).u16(w).u16(h).u32(w * h * 16 * 5).u32(w * h * 16 * 30).u32(w * h * 2);
  f.u32(intervals.empty() ? min : intervals[0]).u8(static_cast<unsigned>(intervals.size()));
  if (intervals.empty()) f.u32(min).u32(max).u32(step);
  for (std::uint32_t i : intervals) f.u32(i);
  Desc(out, kCsInterface, f);
}

// The camera's video function: control interface with camera terminal,
// processing unit, the maker's two extension units and an output terminal;
// one streaming interface with an MJPEG and an uncompressed format and
// alternate settings carrying its isochronous endpoint.
void VideoFunction(Bytes& body) {
  constexpr unsigned kCamera = 1, kProcessing = 2, kXu2 = kVideoExtensionUnitId + 1, kOutput = 7;
  Append(body, {8, 0x0B, kVideoControlInterface, 2, 0x0E, 0x03, 0x00, 0});
  Append(body, {9, 0x04, kVideoControlInterface, 0, 1, 0x0E, 0x01, 0, 0});
  Bytes cs;
  Desc(cs, kCsInterface, Body().u8(0x02).u8(kCamera).u16(0x0201).u8(0).u8(0).u16(0).u16(0).u16(0).u8(3)
                             .u8(0x0E).u8(0x00).u8(0x06));
  Desc(cs, kCsInterface, Body().u8(0x05).u8(kProcessing).u8(kCamera).u16(0x4000).u8(2).u8(0x7F).u8(0x15).u8(0).u8(0));
  Desc(cs, kCsInterface, Body().u8(0x06).u8(kVideoExtensionUnitId).raw(tv::kVideoXuGuid1, 16).u8(11).u8(1)
                             .u8(kProcessing).u8(2).u8(0xFF).u8(0x07).u8(0));
  Desc(cs, kCsInterface, Body().u8(0x06).u8(kXu2).raw(tv::kVideoXuGuid2, 16).u8(1).u8(1).u8(kVideoExtensionUnitId)
                             .u8(1).u8(0x01).u8(0));
  Desc(cs, kCsInterface, Body().u8(0x03).u8(kOutput).u16(0x0101).u8(0).u8(kXu2).u8(0));
  Bytes header;
  Desc(header, kCsInterface, Body().u8(0x01).u16(0x0110).u16(13 + static_cast<unsigned>(cs.size())).u32(48000000)
                                 .u8(1).u8(kVideoStreamingInterface));
  body.insert(body.end(), header.begin(), header.end());
  body.insert(body.end(), cs.begin(), cs.end());
  Append(body, {7, 0x05, 0x83, 0x03, 0x10, 0x00, 8});
  Desc(body, kCsEndpoint, Body().u8(0x03).u16(16));

  Append(body, {9, 0x04, kVideoStreamingInterface, 0, 0, 0x0E, 0x02, 0, 0});
  Bytes vs;
  Desc(vs, kCsInterface, Body().u8(0x06).u8(1).u8(2).u8(1).u8(1).u8(0).u8(0).u8(0).u8(0));
  Frame(vs, 0x07, 1, 640, 480, {333333, 666666});
  Frame(vs, 0x07, 2, 1280, 720, {}, 333333, 1000000, 333333);
  Desc(vs, kCsInterface, Body().u8(0x03).u8(0).u8(2).u16(640).u16(480).u16(1280).u16(720).u8(1).u8(5));
  Desc(vs, kCsInterface, Body().u8(0x0D).u8(1).u8(1).u8(4));
  Desc(vs, kCsInterface, Body().u8(0x04).u8(2).u8(1).raw(kYuy2Guid, 16).u8(16).u8(1).u8(0).u8(0).u8(0).u8(0));
  Frame(vs, 0x05, 1, 320, 240, {333333});
  Desc(vs, kCsInterface, Body().u8(0x0D).u8(1).u8(1).u8(4));
  Desc(body, kCsInterface, Body().u8(0x01).u8(2).u16(15 + static_cast<unsigned>(vs.size())).u8(kVideoStreamEndpoint)
                               .u8(0).u8(kOutput).u8(2).u8(1).u8(0).u8(1).u8(0).u8(0));
  body.insert(body.end(), vs.begin(), vs.end());
  for (unsigned alt : {1u, 2u}) {
    Append(body, {9, 0x04, kVideoStreamingInterface, alt, 1, 0x0E, 0x02, 0, 0});
    Append(body, {7, 0x05, kVideoStreamEndpoint, 0x05});
    Put16(body, alt == 1 ? 0x0200 : 0x1400);
    Append(body, {1});
  }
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
// streaming interface, and for a camera its video function.
Bytes ConfigurationDescriptor(const DeviceSpec& s) {
  Bytes body;
  Append(body, {9, 0x04, kAudioControlInterface, 0, 0, 0x01, 0x01, 0, 0});
  Bytes cs;
  Append(cs, {12, 0x24, 0x02, 1, 0x01, 0x01, 0, 2, 0x03, 0x00, 0, 0});  // input terminal 1: USB streaming
  Append(cs, {15, 0x24, 0x08, kAudioExtensionUnitId});                  // extension unit
  Put16(cs, tv::kMakerVendorId);
  Append(cs, {1, 1, 2, 0x03, 0x00, 0, 1, 0xFF, 0});
  Append(cs, {9, 0x24, 0x03, 3, 0x01, 0x03, 0, kAudioExtensionUnitId, 0});  // output terminal 3: speaker
  const unsigned csTotal = 9 + static_cast<unsigned>(cs.size());
  Append(body, {9, 0x24, 0x01});
  Put16(body, 0x0100);
  Put16(body, csTotal);
  Append(body, {1, 1});
  body.insert(body.end(), cs.begin(), cs.end());
  Append(body, {9, 0x04, 1, 0, 0, 0x01, 0x02, 0, 0});
  Append(body, {9, 0x04, 1, 1, 1, 0x01, 0x02, 0, 0});
  Append(body, {7, 0x24, 0x01, 1, 1, 0x01, 0x00});
  Append(body, {11, 0x24, 0x02, 0x01, 2, 2, 16, 1, 0x80, 0xBB, 0x00});
  Append(body, {9, 0x05, 0x01, 0x09, 0xC0, 0x00, 1, 0, 0});
  Append(body, {7, 0x25, 0x01, 0x01, 0, 0, 0});
  unsigned interfaces = 2;
  if (s.camera) {
    VideoFunction(body);
    interfaces = 4;
  }
  Bytes c;
  Append(c, {9, 0x02});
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
