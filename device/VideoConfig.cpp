// The video configuration parser: the video function of a configuration
// descriptor set into the plain records of ZvVideoConfig.h. Every count and
// offset comes from the device and is checked against the descriptor's own
// length; a descriptor that fails its check is skipped.
#include <cstring>
#include <vector>

#include "device/DescriptorWalk.h"
#include "device/ZvCamDevice.h"

using zvcam::Descriptors;
using zvcam::Le16;
using zvcam::Le32;

namespace {

constexpr BYTE kInterface = 0x04, kEndpoint = 0x05, kAssociation = 0x0B;
constexpr BYTE kClassInterface = 0x24, kClassEndpoint = 0x25;
constexpr BYTE kVideoClass = 14, kControlSubclass = 1, kStreamingSubclass = 2, kCollectionSubclass = 3;
constexpr BYTE kCameraTerminalType[2] = {0x01, 0x02};  // 0x0201, little-endian

enum ControlSubtype : BYTE { kHeader = 1, kInputTerminal = 2, kOutputTerminal = 3, kSelector = 4, kProcessing = 5,
                             kExtension = 6 };
enum StreamSubtype : BYTE { kInputHeader = 1, kOutputHeader = 2, kStillFrame = 3, kColorMatching = 13 };
constexpr BYTE kFrameBasedFrame = 17;
constexpr BYTE kIntervalTypeAt = 25, kFrameBasedIntervalTypeAt = 21, kIntervalsAt = 26;
constexpr DWORD kContinuousBytes = 12;  // minimum, maximum, step
constexpr DWORD kFrameStoredFrom = 3;

// Bit i of the control bitmap marks slot map[i]; 0 is no slot.
constexpr BYTE kCameraMap[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 8, 17};
constexpr BYTE kProcessingMap[] = {2, 3, 6, 7, 8, 9, 10, 12, 1, 4, 5, 16, 11, 13, 14, 15, 17, 18};

bool IsFramedFormat(BYTE subtype) { return subtype == 4 || subtype == 6 || subtype == 14 || subtype == 16; }
bool IsFormat(int subtype) { return subtype >= 0 && (IsFramedFormat(static_cast<BYTE>(subtype)) || subtype == 10 ||
                                                     subtype == 12 || subtype == 18); }

template <class T>
T* Owned(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  T* out = new T[items.size()];
  std::memcpy(out, items.data(), items.size() * sizeof(T));
  return out;
}

BYTE* CopyBytes(const BYTE* p, DWORD n) {
  BYTE* out = new BYTE[n];
  std::memcpy(out, p, n);
  return out;
}

// A control bitmap of its declared size, little-endian; bytes past 32 bits are not looked at.
DWORD Bitmap(const BYTE* p, BYTE size) {
  DWORD v = 0;
  for (BYTE i = 0; i < size && i < 4; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
  return v;
}

template <size_t N, size_t S>
void MarkSlots(DWORD bitmap, const BYTE (&map)[N], BYTE (&slots)[S]) {
  for (size_t bit = 0; bit < N; ++bit)
    if (bitmap >> bit & 1 && map[bit] && map[bit] < S) slots[map[bit]] = 1;
}

bool IsInterface(const Descriptors& d, DWORD at) { return d.Type(at) == kInterface || d.Type(at) == kAssociation; }
bool IsFormatAt(const Descriptors& d, DWORD at) { return d.Type(at) == kClassInterface && IsFormat(d.Subtype(at)); }

struct Interface {
  BYTE number, alt, cls, subclass;
};
bool ReadInterface(const Descriptors& d, DWORD at, Interface& i) {
  if (d.Type(at) != kInterface || d.Length(at) < 9) return false;
  const BYTE* p = d.At(at);
  i = {p[2], p[3], p[5], p[6]};
  return true;
}

// Calls f(at) for each whole descriptor after the one at `at`, up to the next interface.
template <class F>
void EachInInterface(const Descriptors& d, DWORD at, F f) {
  d.Find(d.Next(at), [&](DWORD x) {
    if (IsInterface(d, x)) return true;
    f(x);
    return false;
  });
}

void ReadTerminal(const BYTE* p, ZvVideoTerminal& t) {
  t.bPresent = 1;
  t.bTerminalId = p[3];
  t.wTerminalType = Le16(p + 4);
  t.bAssocTerminal = p[6];
}

// The control bitmap whose size byte sits at sizeAt, marked through map;
// false when the bitmap runs past the descriptor.
template <class Record, size_t N>
bool ReadControls(const BYTE* p, DWORD sizeAt, const BYTE (&map)[N], Record& r) {
  if (p[0] <= sizeAt || sizeAt + 1u + p[sizeAt] > p[0]) return false;
  r.bControlSize = p[sizeAt];
  r.bmControls = Bitmap(p + sizeAt + 1, r.bControlSize);
  MarkSlots(r.bmControls, map, r.controls);
  return true;
}

void ParseCameraTerminal(const BYTE* p, ZvVideoCameraTerminal& c) {
  if (!ReadControls(p, 14, kCameraMap, c)) return;
  ReadTerminal(p, c.terminal);
  c.wObjectiveFocalLengthMin = Le16(p + 8);
  c.wObjectiveFocalLengthMax = Le16(p + 10);
  c.wOcularFocalLength = Le16(p + 12);
}

void ParseProcessingUnit(const BYTE* p, ZvVideoProcessingUnit& u) {
  if (!ReadControls(p, 7, kProcessingMap, u)) return;
  u.bPresent = 1;
  u.bUnitId = p[3];
  u.bSourceId = p[4];
  u.wMaxMultiplier = Le16(p + 5);
}

bool ParseExtensionUnit(const BYTE* p, ZvVideoExtensionUnit& x) {
  const DWORD len = p[0];
  if (len < 23) return false;
  const DWORD pins = p[21];
  if (23 + pins > len) return false;
  const DWORD size = p[22 + pins];
  if (23 + pins + size > len) return false;
  std::memcpy(x.descriptor, p, std::min<DWORD>(len, ZV_XU_DESCRIPTOR_BYTES));
  const BYTE* bits = p + 23 + pins;
  DWORD highest = 0;
  for (DWORD bit = 0; bit < size * 8; ++bit)
    if (bits[bit / 8] >> (bit % 8) & 1) {
      ++x.dwControlCount;
      highest = bit + 1;
    }
  x.dwSlotCount = highest;
  if (highest) {
    x.pSlots = new BYTE[highest]();
    for (DWORD bit = 0; bit < highest; ++bit) x.pSlots[bit] = bits[bit / 8] >> (bit % 8) & 1;
  }
  return true;
}

void ParseControl(const Descriptors& d, DWORD vc, ZvCamParsedConfig& out) {
  std::vector<ZvVideoExtensionUnit> units;
  EachInInterface(d, vc, [&](DWORD at) {
    const BYTE* p = d.At(at);
    const BYTE len = p[0];
    if (d.Type(at) == kEndpoint && len >= 7 && !out.interruptEndpoint.bPresent) {
      out.interruptEndpoint.bPresent = 1;
      out.interruptEndpoint.bEndpointAddress = p[2];
      out.interruptEndpoint.bmAttributes = p[3];
      out.interruptEndpoint.wMaxPacketSize = Le16(p + 4);
      out.interruptEndpoint.bInterval = p[6];
      return;
    }
    if (d.Type(at) == kClassEndpoint && len >= 5 && p[2] == 3) {
      out.interruptEndpoint.wMaxTransferSize = Le16(p + 3);
      return;
    }
    if (d.Type(at) != kClassInterface || len < 3) return;
    switch (p[2]) {
      case kHeader:
        if (len < 12) return;
        out.bcdUVC = Le16(p + 3);
        out.dwClockFrequency = Le32(p + 7);
        return;
      case kInputTerminal:
        if (len < 8) return;
        if (std::memcmp(p + 4, kCameraTerminalType, 2) == 0) {
          if (!out.cameraTerminal.terminal.bPresent) ParseCameraTerminal(p, out.cameraTerminal);
        } else if (!out.inputTerminal.bPresent) {
          ReadTerminal(p, out.inputTerminal);
        }
        return;
      case kOutputTerminal:
        if (len < 9 || out.outputTerminal.bPresent) return;
        ReadTerminal(p, out.outputTerminal);
        out.outputTerminal.bSourceId = p[7];
        return;
      case kSelector:
        if (len < 5 || out.selectorUnit.bPresent) return;
        out.selectorUnit = {1, p[3], p[4]};
        return;
      case kProcessing:
        if (!out.processingUnit.bPresent) ParseProcessingUnit(p, out.processingUnit);
        return;
      case kExtension: {
        ZvVideoExtensionUnit x{};
        if (ParseExtensionUnit(p, x)) units.push_back(x);
        return;
      }
      default: return;
    }
  });
  out.dwExtensionUnitCount = static_cast<DWORD>(units.size());
  out.pExtensionUnits = Owned(units);
}

// A frame from its fourth byte on, as long as its interval type says.
bool ParseFrame(const BYTE* p, ZvVideoFrame& f) {
  const DWORD len = p[0];
  const DWORD typeAt = p[2] == kFrameBasedFrame ? kFrameBasedIntervalTypeAt : kIntervalTypeAt;
  if (len < kIntervalsAt) return false;
  const DWORD type = p[typeAt];
  const DWORD need = kIntervalsAt + (type == 0 ? kContinuousBytes : 4 * type);
  if (need > len) return false;
  f.dwLength = need - kFrameStoredFrom;
  f.pData = CopyBytes(p + kFrameStoredFrom, f.dwLength);
  return true;
}

bool ParseStill(const BYTE* p, std::vector<ZvVideoStillSize>& sizes) {
  const DWORD len = p[0];
  if (len < 5) return false;
  const DWORD n = p[4];
  if (6 + 4 * n > len) return false;
  const DWORD m = p[5 + 4 * n];
  if (6 + 4 * n + m > len) return false;
  for (DWORD i = 0; i < n; ++i)
    sizes.push_back({Le16(p + 5 + 4 * i), Le16(p + 7 + 4 * i), i < m ? p[6 + 4 * n + i] : BYTE{0}});
  return true;
}

// The format at `at` with the frames, still sizes and colour matching that
// follow it up to the next format; false when it or one of its frames is malformed.
bool ParseFormat(const Descriptors& d, DWORD at, ZvVideoFormat& f) {
  const BYTE* p = d.At(at);
  const BYTE subtype = p[2];
  const bool framed = IsFramedFormat(subtype);
  if (p[0] < (framed ? 5 : 4)) return false;
  f.bSubtype = subtype;
  f.bFormatIndex = p[3];
  std::vector<ZvVideoFrame> frames;
  std::vector<ZvVideoStillSize> stills;
  bool ok = true, stillSeen = false;
  d.Find(d.Next(at), [&](DWORD x) {
    if (IsInterface(d, x) || IsFormatAt(d, x)) return true;
    if (d.Type(x) != kClassInterface) return false;
    const BYTE* q = d.At(x);
    const int sub = d.Subtype(x);
    if (framed && sub == subtype + 1 && frames.size() < p[4]) {
      ZvVideoFrame frame{};
      if (!ParseFrame(q, frame)) return !(ok = false);
      frames.push_back(frame);
    } else if (sub == kStillFrame && !stillSeen) {
      stillSeen = ParseStill(q, stills);
    } else if (sub == kColorMatching && !f.pColorMatching && q[0] >= 6) {
      f.dwColorMatchingLength = q[0];
      f.pColorMatching = CopyBytes(q, q[0]);
    }
    return false;
  });
  f.dwFrameCount = static_cast<DWORD>(frames.size());
  f.pFrames = Owned(frames);
  f.dwStillCount = static_cast<DWORD>(stills.size());
  f.pStillSizes = Owned(stills);
  if (!ok) {
    ZvCam_FreeVideoFormat(&f);
    return false;
  }
  f.dwDescriptorLength = p[0];
  f.pDescriptor = CopyBytes(p, p[0]);
  return true;
}

void ParseHeader(const BYTE* p, ZvVideoStreaming& s) {
  const BYTE len = p[0];
  if (p[2] == kInputHeader && len >= 13) {
    s.bHeaderKind = 1;
    s.bEndpointAddress = p[6];
    s.bTerminalLink = p[8];
    s.bStillCaptureMethod = p[9];
    s.bTriggerSupport = p[10];
    s.bTriggerUsage = p[11];
  } else if (p[2] == kOutputHeader && len >= 9) {
    s.bHeaderKind = 2;
    s.bEndpointAddress = p[6];
    s.bTerminalLink = p[7];
  }
}

void ParseStreaming(const Descriptors& d, DWORD at, ZvVideoStreaming& s) {
  s.bInterfaceNumber = d.At(at)[2];
  DWORD formats = 0, declared = 0;
  std::vector<ZvVideoFormat> parsed;
  EachInInterface(d, at, [&](DWORD x) {
    const int sub = d.Subtype(x);
    if (d.Type(x) != kClassInterface) return;
    if (!s.bHeaderKind && (sub == kInputHeader || sub == kOutputHeader)) {
      ParseHeader(d.At(x), s);
      if (s.bHeaderKind) declared = d.At(x)[3];
      return;
    }
    if (!s.bHeaderKind || !IsFormatAt(d, x) || formats >= declared) return;
    ++formats;
    ZvVideoFormat f{};
    if (ParseFormat(d, x, f)) parsed.push_back(f);
  });
  s.dwFormatCount = static_cast<DWORD>(parsed.size());
  s.pFormats = Owned(parsed);
  if (!s.bHeaderKind) return;

  std::vector<ZvVideoEndpointEntry> endpoints;
  d.Find(0, [&](DWORD x) {
    Interface i{};
    if (!ReadInterface(d, x, i) || i.number != s.bInterfaceNumber) return false;
    EachInInterface(d, x, [&](DWORD e) {
      const BYTE* p = d.At(e);
      if (d.Type(e) == kEndpoint && p[0] >= 7 && p[2] == s.bEndpointAddress)
        endpoints.push_back({i.alt, p[2], Le16(p + 4), p[6]});
    });
    return false;
  });
  s.dwEndpointCount = static_cast<DWORD>(endpoints.size());
  s.pEndpoints = Owned(endpoints);
}

}  // namespace

void ZvCam_FreeVideoFormat(ZvVideoFormat* f) {
  if (!f) return;
  for (DWORD i = 0; i < f->dwFrameCount && f->pFrames; ++i) delete[] f->pFrames[i].pData;
  delete[] f->pFrames;
  delete[] f->pStillSizes;
  delete[] f->pColorMatching;
  delete[] f->pDescriptor;
  f->pFrames = nullptr;
  f->pStillSizes = nullptr;
  f->pColorMatching = nullptr;
  f->pDescriptor = nullptr;
  f->dwFrameCount = f->dwStillCount = f->dwColorMatchingLength = f->dwDescriptorLength = 0;
}

void ZvCam_FreeParsedConfig(ZvCamParsedConfig* parsed) {
  if (!parsed) return;
  for (DWORD i = 0; i < parsed->dwStreamingCount && parsed->pStreaming; ++i) {
    ZvVideoStreaming& s = parsed->pStreaming[i];
    for (DWORD k = 0; k < s.dwFormatCount && s.pFormats; ++k) ZvCam_FreeVideoFormat(&s.pFormats[k]);
    delete[] s.pFormats;
    delete[] s.pEndpoints;
  }
  delete[] parsed->pStreaming;
  for (DWORD i = 0; i < parsed->dwExtensionUnitCount && parsed->pExtensionUnits; ++i)
    delete[] parsed->pExtensionUnits[i].pSlots;
  delete[] parsed->pExtensionUnits;
  parsed->pStreaming = nullptr;
  parsed->pExtensionUnits = nullptr;
  parsed->dwStreamingCount = 0;
  parsed->dwExtensionUnitCount = 0;
}

BOOL ZvCam_ParseVideoConfig(const ZvCamDeviceInfo* info, const BYTE* config, DWORD length, ZvCamParsedConfig* parsed,
                            DWORD n) {
  if (!parsed) return 0;
  ZvCam_FreeParsedConfig(parsed);
  std::memset(parsed, 0, sizeof *parsed);
  if (!info || !config) return 0;
  const BYTE* dd = info->deviceDescriptor;
  if (dd[4] != 0xEF || dd[5] != 2 || dd[6] != 1) return 0;
  const Descriptors d(config, length);
  const int iad = d.Find(0, [&](DWORD at) { return d.Type(at) == kAssociation && d.Length(at) >= 8 && d.At(at)[2] == n; });
  if (iad < 0) return 0;
  const BYTE* a = d.At(static_cast<DWORD>(iad));
  if (a[4] != kVideoClass || a[5] != kCollectionSubclass) return 0;
  const DWORD count = a[3];
  const int vc = ZvCam_FindInterface(config, length, static_cast<DWORD>(iad), kVideoClass, kControlSubclass,
                                     static_cast<int>(n), 0);
  if (vc < 0) return 0;
  // The function's interfaces: alternate setting 0 of each, numbered from n.
  std::vector<DWORD> streaming;
  DWORD video = 0;
  d.Find(static_cast<DWORD>(vc), [&](DWORD at) {
    Interface i{};
    if (ReadInterface(d, at, i) && i.alt == 0 && i.cls == kVideoClass && i.number >= n && i.number < n + count) {
      ++video;
      if (i.subclass == kStreamingSubclass) streaming.push_back(at);
    }
    return false;
  });
  if (video < count) return 0;

  parsed->bFirstInterface = static_cast<BYTE>(n);
  ParseControl(d, static_cast<DWORD>(vc), *parsed);
  if (!streaming.empty()) {
    parsed->pStreaming = new ZvVideoStreaming[streaming.size()]();
    for (DWORD at : streaming) ParseStreaming(d, at, parsed->pStreaming[parsed->dwStreamingCount++]);
  }
  return 1;
}

BOOL ZvCam_CopyDeviceInfoReparse(const ZvCamDeviceInfo* src, ZvCamDeviceInfo* dst, DWORD n) {
  if (!ZvCam_CopyDeviceInfo(src, dst)) return 0;
  if (src == dst || !dst->pConfigDescriptor) return 1;
  return ZvCam_ParseVideoConfig(dst, dst->pConfigDescriptor, Le16(dst->pConfigDescriptor + 2), &dst->parsedConfig, n);
}

int ZvCam_FindDescriptor(const BYTE* config, DWORD length, DWORD from, int type, int subtype) {
  const Descriptors d(config, length);
  return d.Find(from, [&](DWORD at) {
    return (type < 0 || d.Type(at) == type) && (subtype < 0 || d.Subtype(at) == subtype);
  });
}

int ZvCam_FindInterface(const BYTE* config, DWORD length, DWORD from, int cls, int subclass, int number, int alt) {
  const Descriptors d(config, length);
  return d.Find(from, [&](DWORD at) {
    Interface i{};
    return ReadInterface(d, at, i) && (cls < 0 || i.cls == cls) && (subclass < 0 || i.subclass == subclass) &&
           (number < 0 || i.number == number) && (alt < 0 || i.alt == alt);
  });
}

int ZvCam_FindNextFormat(const BYTE* config, DWORD length, DWORD from) {
  const Descriptors d(config, length);
  if (!d.Starts(from)) return -1;
  const int at = d.Find(d.Next(from), [&](DWORD x) { return IsInterface(d, x) || IsFormatAt(d, x); });
  return at >= 0 && !IsInterface(d, static_cast<DWORD>(at)) ? at : -1;
}

int ZvCam_FindFirstOfType(const BYTE* config, DWORD length, int type) {
  return ZvCam_FindDescriptor(config, length, 0, type, -1);
}
