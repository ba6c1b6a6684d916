// The SPI-flash tables: write-protect passes by chip group, device address
// by IC type, the progress arithmetic and the current IC-type values.
#include "config/ICTypeIni.h"
#include "flows/SpiFlash.h"

int g_bCmdLineMode = 0;

namespace {

constexpr SpiWpPass kPassA[] = {{0x0404, 0x0406, 0x01}};
constexpr SpiWpPass kPassB[] = {{0x0650, 0x0652, 0x01}};
constexpr SpiWpPass kPassC[] = {{0x0505, 0x0507, 0x01}};
constexpr SpiWpPass kPassD[] = {{0x050C, 0x0512, 0x10}};
constexpr SpiWpPass kPassDVariant[] = {{0x050A, 0x0510, 0x80}, {0x050C, 0x0512, 0x10}};
constexpr SpiWpPass kPassE[] = {{0xFEC0, 0xFEC6, 0x01}};
constexpr SpiWpPass kPassDefault[] = {{0xFEA0, 0xFEA6, 0x01}};

constexpr DWORD kIC23Offset = 0x10000;

}  // namespace

DWORD BandValue(ProgressBand band, DWORD dwDone, DWORD dwLen) {
  // The product is formed in 64 bits so that a large image cannot overflow it. In the write band
  // {35, 30}, 4096 of 16384 bytes give 35 + 7 = 42, the fraction being dropped. The length must
  // not be 0; RunChunks returns before calling with one.
  return band.dwBase + static_cast<DWORD>(static_cast<ULONGLONG>(dwDone) * band.dwSpan / dwLen);
}

// The spans point at static tables and stay valid for the whole run. No table is empty, which
// MP_SPIWriteProtectOn relies on when it takes the front pass.
std::span<const SpiWpPass> SpiWriteProtectPasses(WriteProtectGroup group, bool bVariant) {
  switch (group) {
    case WriteProtectGroup::kA: return kPassA;
    case WriteProtectGroup::kB: return kPassB;
    case WriteProtectGroup::kC: return kPassC;
    case WriteProtectGroup::kD: return bVariant ? std::span<const SpiWpPass>(kPassDVariant) : kPassD;
    case WriteProtectGroup::kE: return kPassE;
    case WriteProtectGroup::kDefault: break;
  }
  return kPassDefault;
}

BYTE CurrentICType() {
  // The lock spans both the null test and the call.
  ICTypeTableGuard lock(ICTypeTableLock());
  return g_pICTypeIni ? g_pICTypeIni->GetICType() : 0;
}

DWORD CurrentTagAddress() {
  ICTypeTableGuard lock(ICTypeTableLock());
  int v = 0;
  if (g_pICTypeIni) g_pICTypeIni->GetVendorInfo("TagAddress", &v);
  return static_cast<DWORD>(v);
}

bool IsOffsetICType(BYTE byICType) { return byICType == 23 || byICType == 26; }

// dwLen is the whole image's length, not the chunk's. For offset 0x1000 of a 0x20000-byte image,
// type 23 gives 0x11000 and type 26 gives 0x21000, just behind an area of the image's own size,
// where EraseTry also starts erasing.
DWORD SpiDeviceAddress(BYTE byICType, DWORD dwOffset, DWORD dwLen) {
  if (byICType == 23) return dwOffset + kIC23Offset;
  if (byICType == 26) return dwOffset + dwLen;
  return dwOffset;
}
