// Fuzz inputs through the block locator, the simulated OTP image and the
// serial-number writers. Byte 0 picks the IC-type layout and the writer,
// byte 1 the memory type, byte 2 the serial number's length; the rest is
// the block, placed at the layout's ConfigAddress of an otherwise blank image.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/ConfigLocate.h"
#include "config/MemoryType.h"
#include "config/SerialNumber.h"
#include "config/SimulateOtp.h"

namespace tvfuzz {

struct BlockInput {
  BlockLayout layout;
  DWORD dwRomSize = 0;
  std::vector<BYTE> image;
  std::string sn;
  bool bByAddress = false;
};

inline void Require(bool condition) {
  if (!condition) std::abort();
}

inline BlockInput ReadBlockInput(const std::uint8_t* data, std::size_t size) {
  struct Row {
    BlockLayout layout;
    DWORD rom;
  };
  static constexpr Row kLayouts[] = {
      {{0xF000, 0xEFFE, 4096, true}, 0x10000},
      {{0xAE00, 0xEFFE, 512, false}, 0x10000},
      {{0, 0, 0x1000, false}, 0x40000},
      {{0, 0, 0x4000, true}, 0x4000},
      {{0x100, 0x1F00, 0x200, false}, 0x10000},  // tag past a short image
  };
  static constexpr int kMemoryTypes[] = {0, 2, 3, 4, 6};
  BlockInput in;
  if (size < 3) return in;
  const Row& row = kLayouts[data[0] % std::size(kLayouts)];
  in.layout = row.layout;
  in.dwRomSize = row.rom;
  in.bByAddress = data[0] & 0x80;
  g_nMemoryType = kMemoryTypes[data[1] % std::size(kMemoryTypes)];
  in.sn.assign(data[2] % 52, 'Z');
  in.image.assign(in.layout.dwConfigAddress, 0xFF);
  in.image.insert(in.image.end(), data + 3, data + size);
  return in;
}

// Every locate result lies in the image; a refused OTP layout leaves the
// buffer as it was. True when a block was located.
inline bool RunLocateInput(const std::uint8_t* data, std::size_t size) {
  BlockInput in = ReadBlockInput(data, size);
  CMpConfig config;
  const BlockContext ctx{config, in.layout, in.dwRomSize, 6};
  const std::span<const BYTE> image(in.image);
  bool found = false;
  for (auto locate : {LocateConfigBlock, LocateConfigBlockSimple}) {
    const std::optional<size_t> at = locate(ctx, image);
    Require(!at || *at <= image.size());
    found = found || at.has_value();
  }
  DWORD end = 0;
  if (FindSmallCacheEnd(ctx, image, end)) Require(end <= image.size());
  const int mem = g_nMemoryType;
  Require(mem == 0 || mem == 2 || mem == 3 || mem == 4 || mem == 6);

  std::vector<BYTE> otp(simotp::kImageSize, 0xFF);
  std::copy_n(in.image.begin(), std::min(in.image.size(), otp.size()), otp.begin());
  const std::vector<BYTE> before = otp;
  if (!BuildSimulateOTPImage(ctx, otp)) Require(otp == before);
  return found;
}

// A refused write leaves the image untouched; a written image keeps every
// byte past the area and holds a block that walks cleanly. True when written.
inline bool RunSerialInput(const std::uint8_t* data, std::size_t size) {
  BlockInput in = ReadBlockInput(data, size);
  const std::vector<BYTE> before = in.image;
  CMpConfig config;
  const BlockContext ctx{config, in.layout, in.dwRomSize, 6};
  const CString sn(in.sn.c_str());
  const bool ok = in.bByAddress ? SaveSNByAddress(ctx, in.image, sn) : SaveSNByDescriptor(ctx, in.image, sn);
  Require(in.image.size() == before.size());
  if (!ok) {
    Require(in.image == before);
    return false;
  }
  const size_t end = size_t{in.layout.dwConfigAddress} + in.layout.dwConfigSize;
  Require(std::equal(in.image.begin() + static_cast<std::ptrdiff_t>(end), in.image.end(),
                     before.begin() + static_cast<std::ptrdiff_t>(end)));
  CConfigBlock block;
  Require(LoadBlockAt(block, in.image, in.layout.dwConfigAddress));
  const WalkResult walk = block.WalkDescriptors([](CDescriptor&) { return true; });
  Require(walk.end == WalkEnd::Done && walk.nSkipped == 0);
  return true;
}

}  // namespace tvfuzz
