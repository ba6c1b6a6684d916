// The SPI-flash tables: write-protect wiring by chip family, device address
// by IC type, the progress arithmetic and the current IC-type values.
#include <tv/vendor_constants.h>

#include "config/ICTypeIni.h"
#include "flows/SpiFlash.h"

int g_bCmdLineMode = 0;

namespace {

constexpr ChipIdPair Pair(tv::ChipIdBytes id) { return {id.reg1, id.reg2}; }

enum class Form { kKey, kFull };
struct GroupRow {
  SpiWpGroup group;
  Form form;
  WORD value;
};
// In the order they are tested; together they are the newer chips.
// clang-format off
constexpr GroupRow kGroups[] = {
    {SpiWpGroup::kA, Form::kFull, 0x9520},
    {SpiWpGroup::kA, Form::kKey,  ChipClassKey(Pair(tv::kChipIdVQ5))},
    {SpiWpGroup::kB, Form::kKey,  ChipClassKey(Pair(tv::kChipIdVQ4))},
    {SpiWpGroup::kC, Form::kKey,  0x1090},
    {SpiWpGroup::kD, Form::kKey,  ChipClassKey(Pair(tv::kChipIdVQ6))},
    {SpiWpGroup::kE, Form::kKey,  ChipClassKey(Pair(tv::kChipIdVQ2))},
    {SpiWpGroup::kE, Form::kKey,  0x10A0},
    {SpiWpGroup::kE, Form::kKey,  0x10B0},
    {SpiWpGroup::kE, Form::kKey,  0x10C0},
};
// clang-format on
// Group B chips of this b0 are wired as the default group.
constexpr BYTE kGroupBExcludedB0 = 0x61;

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
  return band.dwBase + static_cast<DWORD>(static_cast<ULONGLONG>(dwDone) * band.dwSpan / dwLen);
}

SpiWpGroup SpiWriteProtectGroup(ChipIdPair id) {
  for (const GroupRow& r : kGroups) {
    const WORD v = r.form == Form::kFull ? ChipSwappedWord(id) : ChipClassKey(id);
    if (v != r.value) continue;
    if (r.group == SpiWpGroup::kB && id.b0 == kGroupBExcludedB0) return SpiWpGroup::kDefault;
    return r.group;
  }
  return SpiWpGroup::kDefault;
}

std::span<const SpiWpPass> SpiWriteProtectPasses(SpiWpGroup group, bool bVariant) {
  switch (group) {
    case SpiWpGroup::kA: return kPassA;
    case SpiWpGroup::kB: return kPassB;
    case SpiWpGroup::kC: return kPassC;
    case SpiWpGroup::kD: return bVariant ? std::span<const SpiWpPass>(kPassDVariant) : kPassD;
    case SpiWpGroup::kE: return kPassE;
    case SpiWpGroup::kDefault: break;
  }
  return kPassDefault;
}

BYTE CurrentICType() {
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

DWORD SpiDeviceAddress(BYTE byICType, DWORD dwOffset, DWORD dwLen) {
  if (byICType == 23) return dwOffset + kIC23Offset;
  if (byICType == 26) return dwOffset + dwLen;
  return dwOffset;
}
