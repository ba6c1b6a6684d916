#include "config/ConfigLocate.h"

#include <afx/msgbox.h>
#include <win/console.h>

#include <algorithm>

#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "config/SettingsKeys.h"
#include "config/descriptors/DescCommon.h"
#include "config/descriptors/DescString.h"

std::vector<std::unique_ptr<CDescriptor>> g_vecDescList1;
std::vector<std::unique_ptr<CDescriptor>> g_vecDescList2;
std::vector<CDescriptor*> g_vecDescList3;

namespace {

constexpr char kChipVQ3[] = "VQ3";
constexpr DWORD kVQ3RomSize = 0x4000;
constexpr size_t kOTPImageSize = 0x4000;
constexpr size_t kCodecBlockOffset = 0xF000;
constexpr size_t kLargeImageSize = 0x10000;
constexpr size_t kLargeImageBlock = 0xF000;
constexpr size_t kVersionTextMinSize = 0x1020;
// Rounds down to 16 bytes within a 16-bit offset: 0x1234 becomes 0x1230.
constexpr DWORD kAreaAlign = 0xFFF0;
constexpr DWORD kAreaSlack = 0x30;
constexpr BYTE kBankCopyOn = 0x5A;
constexpr wchar_t kCorrupted[] = L"Config file corrupted";

// m_dwFlags slots the block parse sets.
constexpr size_t kFlagBankCopy = 1, kFlagForceUpdate4 = 2, kFlagForceUpdate6 = 3;

// Decides by the ROM size in the context, whereas the collecting passes decide by image size and
// memory type, so the two can choose different places for one image.
size_t LocateOffset(const BlockContext& ctx) {
  return ctx.layout.bVQ3 && ctx.dwRomSize == kVQ3RomSize ? 0 : ctx.layout.dwConfigAddress;
}

size_t CollectOffset(const BlockContext& ctx, size_t size) {
  if (!ctx.layout.bVQ3) return ctx.layout.dwConfigAddress;
  const int mem = g_nMemoryType;
  // For VQ3, an image of exactly 0x4000 bytes or memory type 6 means the start. Memory type 0 does
  // so only for a shorter image: 0x2000 bytes give 0, 0x10000 bytes give the configured address.
  const bool atStart = size == kOTPImageSize || mem == 6 || (mem == 0 && size < kOTPImageSize);
  return atStart ? 0 : ctx.layout.dwConfigAddress;
}

// Uses a fixed address instead of the layout's and has no rule for memory type 0, so a short VQ3
// image of that type gets 0xF000 and the codec pass gives up on it.
size_t CodecOffset(const BlockContext& ctx, size_t size) {
  if (!ctx.layout.bVQ3) return kCodecBlockOffset;
  return size == kOTPImageSize || g_nMemoryType == 6 ? 0 : kCodecBlockOffset;
}

// From 64 KB up the answer is 0xF000 whatever small says; an image of 0x8000 bytes returns small.
size_t StartOfLarge(size_t size, size_t small) { return size < kLargeImageSize ? small : kLargeImageBlock; }

// Always returns true, so it can serve directly as a walk handler that never stops.
bool PrintType(CDescriptor& record) {
  WinPrintf(L"Find descriptor 0x%02X\n", record.Type());
  return true;
}

// Called for each record of the walk; when a type occurs twice, the later text wins.
void TakeTexts(CMpConfig& c, std::span<const BYTE> image, CDescriptor& record) {
  if (auto* s = dynamic_cast<CDescString*>(&record)) {
    const CString text = StringToCString(s->Text());
    switch (record.Type()) {
      case DT_STRING_MANU: c.m_strFwManufacturer = text; break;
      case DT_STRING_SN: c.m_strFwSerialNumber = text; break;
      case DT_STRING_IAD: c.m_strFwIAD = text; break;
      default: break;
    }
    return;
  }
  auto* ids = dynamic_cast<CDescVIDPID*>(&record);
  if (!ids) return;
  c.m_strFwVidPid.Format(L"VID_%04X&PID_%04X", ids->Vid(), ids->Pid());
  c.m_strFwThirdId.Format(L"%04x", ids->ThirdId());
  // The version comes from fixed places in the image, not from the record, hence the size test.
  // Bytes 01 02 03 04 05 from 0x1003 on give 0x0103020504: the first byte, then two pairs with the
  // higher address first.
  if (image.size() > kVersionTextMinSize)
    c.m_strFwVersion.Format(L"0x%02X%02X%02X%02X%02X", image[0x1003], image[0x1005], image[0x1004], image[0x1007],
                            image[0x1006]);
}

// The block's header-record values that the flows act on, kept even when
// the tag is not good.
void TakeHeaderFlags(CMpConfig& c, const CConfigBlock& block) {
  // The first two flags are only ever set here and keep an earlier 1, while the third is
  // overwritten each time. A value of 0x50 sets both force-update flags.
  if (block.BankCopy() == kBankCopyOn) c.m_dwFlags[kFlagBankCopy] = 1;
  if (block.ForceUpdate() & 0x10) c.m_dwFlags[kFlagForceUpdate4] = 1;
  c.m_dwFlags[kFlagForceUpdate6] = (block.ForceUpdate() >> 6) & 1;
}

// What a collect found: a block read, none where it looks, or a block whose
// records promise more than it holds.
enum class Collected { Read, NotFound, Corrupt };

Collected CollectTexts(const BlockContext& ctx, std::span<const BYTE> image) {
  CMpConfig& c = ctx.config;
  for (CString* s : {&c.m_strFwManufacturer, &c.m_strFwSerialNumber, &c.m_strFwVidPid, &c.m_strFwThirdId,
                     &c.m_strFwVersion, &c.m_strFwIAD})
    s->Empty();
  if (IsBlankImage(image)) return Collected::NotFound;
  const size_t offset = CollectOffset(ctx, image.size());
  if (image.size() < offset) return Collected::NotFound;
  CConfigBlock block;
  if (!LoadBlockAt(block, image, offset)) LoadBlockAt(block, image, 0);
  SetMemoryTypeFromHeader(block.Header());
  c.m_dwConfigAreaLength = block.Header().m_wTotalLength;
  const WalkResult r = block.WalkDescriptors([&](CDescriptor& record) {
    PrintType(record);
    TakeTexts(c, image, record);
    return true;
  });
  if (r.end == WalkEnd::Corrupt) {
    AfxMessageBox(kCorrupted, MB_OK);
    return Collected::Corrupt;
  }
  c.m_wDownloadLen = static_cast<WORD>(c.m_dwConfigAreaLength);
  return Collected::Read;
}

Collected CollectCodec(const BlockContext& ctx, std::span<const BYTE> image) {
  if (IsBlankImage(image)) return Collected::NotFound;
  const size_t offset = CodecOffset(ctx, image.size());
  if (image.size() < offset) return Collected::NotFound;
  CConfigBlock block;
  if (!LoadBlockAt(block, image, offset)) return Collected::NotFound;
  SetMemoryTypeFromHeader(block.Header());
  ctx.config.m_dwConfigAreaLength = block.Header().m_wTotalLength;
  if (block.WalkDescriptors(PrintType).end == WalkEnd::Corrupt) {
    AfxMessageBox(kCorrupted, MB_OK);
    return Collected::Corrupt;
  }
  return Collected::Read;
}

// Both collects over a block found; the IC type comes from its header. False
// when either found a corrupt block: an image whose block promises records it
// does not hold must not be written.
bool CollectAll(const BlockContext& ctx, std::span<const BYTE> image, const CConfigBlock& block) {
  ctx.config.m_byFwICType = static_cast<BYTE>(block.Header().m_dwICType);
  const Collected texts = CollectTexts(ctx, image);
  const Collected codec = CollectCodec(ctx, image);
  return texts != Collected::Corrupt && codec != Collected::Corrupt;
}

std::optional<size_t> BlockAtStart(const BlockContext& ctx, std::span<const BYTE> image, const CConfigBlock& block) {
  const bool sound = CollectAll(ctx, image, block);
  ctx.config.m_dwBlockAtStart = 1;
  if (!sound) return std::nullopt;
  return StartOfLarge(image.size(), 0);
}

}  // namespace

BlockLayout ReadBlockLayout() {
  BlockLayout l;
  // Held across the null test and all the reads, so that the values come from one state of the
  // table.
  ICTypeTableGuard lock(ICTypeTableLock());
  if (!g_pICTypeIni) return l;
  int v = 0;
  g_pICTypeIni->GetVendorInfo("ConfigAddress", &v);
  l.dwConfigAddress = static_cast<DWORD>(v);
  g_pICTypeIni->GetVendorInfo("TagAddress", &v);
  l.dwTagAddress = static_cast<DWORD>(v);
  g_pICTypeIni->GetConfigSize(&v);
  l.dwConfigSize = static_cast<DWORD>(v);
  l.bVQ3 = g_pICTypeIni->GetString(cfg::kSection, "Ic Name", "") == kChipVQ3;
  return l;
}

// The context refers to config and does not copy it, so config must outlive it.
BlockContext MakeBlockContext(CMpConfig& config, int nCustomizeUI) {
  return BlockContext{config, ReadBlockLayout(), g_dwRomSize, nCustomizeUI};
}

bool LoadBlockAt(CConfigBlock& block, std::span<const BYTE> image, size_t offset) {
  // An offset past the end is cut to the end and loads nothing; the cleared header then fails the
  // tag test. With a bad tag the block stays loaded, and callers may still read its header values.
  block.Load(image.subspan(std::min(offset, image.size())));
  const CDescGlobal* header = block.ParseHeader();
  return header && header->m_byTag == CConfigBlock::kValidTag;
}

// An empty image counts as blank too, since no byte contradicts it.
bool IsBlankImage(std::span<const BYTE> image) {
  return std::all_of(image.begin(), image.end(), [](BYTE b) { return b == 0xFF; });
}

std::optional<size_t> LocateConfigBlock(const BlockContext& ctx, std::span<const BYTE> image) {
  CMpConfig& c = ctx.config;
  const size_t offset = LocateOffset(ctx);
  c.m_byFwICType = 0xFF;
  CConfigBlock block;
  if (image.size() <= offset) {
    if (!LoadBlockAt(block, image, 0)) return std::nullopt;
    return BlockAtStart(ctx, image, block);
  }
  const bool good = LoadBlockAt(block, image, offset);
  TakeHeaderFlags(c, block);
  if (!good) {
    if (!LoadBlockAt(block, image, 0)) return std::nullopt;
    return BlockAtStart(ctx, image, block);
  }
  c.m_dwBlockAtStart = offset == 0 ? 1 : 0;
  if (!CollectAll(ctx, image, block)) return std::nullopt;
  if (offset > 0) {
    c.m_dwConfigAreaOffset = static_cast<DWORD>(offset) & ~DWORD{0xFFF};
    c.m_dwConfigAreaLength = 0x1000;
    return StartOfLarge(image.size(), offset);
  }
  DWORD end = 0;
  if (FindSmallCacheEnd(ctx, image, end) != 1) return std::nullopt;
  const DWORD from = end & kAreaAlign, to = c.m_dwConfigAreaLength & kAreaAlign;
  c.m_dwConfigAreaOffset = from;
  // A cache that ends past the block's length leaves no area beyond the slack.
  c.m_dwConfigAreaLength = (to > from ? to - from : 0) + kAreaSlack;
  return end;
}

// The start is tried only when the image does not reach the configured address; a bad tag there is
// final.
std::optional<size_t> LocateConfigBlockSimple(const BlockContext& ctx, std::span<const BYTE> image) {
  ctx.config.m_byFwICType = 0xFF;
  const size_t offset = ctx.layout.dwConfigAddress;
  CConfigBlock block;
  if (image.size() > offset) return LoadBlockAt(block, image, offset) ? std::optional<size_t>(offset) : std::nullopt;
  return LoadBlockAt(block, image, 0) ? std::optional<size_t>(0) : std::nullopt;
}

bool ParseFileData(const BlockContext& ctx) {
  CMpConfig& c = ctx.config;
  c.m_optFileBlockOffset = ctx.nCustomizeUI != 0 ? LocateConfigBlock(ctx, c.m_vecFileImage)
                                                 : LocateConfigBlockSimple(ctx, c.m_vecFileImage);
  return c.m_optFileBlockOffset.has_value();
}

bool ParseBuiltinData(const BlockContext& ctx) {
  CMpConfig& c = ctx.config;
  c.m_optBuiltinBlockOffset = LocateConfigBlock(ctx, c.m_vecBuiltinImage);
  return c.m_optBuiltinBlockOffset.has_value();
}

int CollectDescriptors(const BlockContext& ctx, std::span<const BYTE> image) {
  return CollectTexts(ctx, image) == Collected::Read ? 1 : 0;
}

bool CollectCodecDescriptors(const BlockContext& ctx, std::span<const BYTE> image) {
  return CollectCodec(ctx, image) == Collected::Read;
}

int FindSmallCacheEnd(const BlockContext& ctx, std::span<const BYTE> image, DWORD& dwOffset) {
  dwOffset = 0;
  if (IsBlankImage(image)) return 0;
  const size_t offset = LocateOffset(ctx);
  if (image.size() < offset) return 0;
  CConfigBlock block;
  if (!LoadBlockAt(block, image, offset) && !LoadBlockAt(block, image, 0)) return 0;
  const WalkResult r = block.WalkDescriptors([&](CDescriptor& record) {
    PrintType(record);
    // The walk moves the cursor before it calls the handler, so this is the offset just past the
    // record. The last small cache wins, and a block without one returns 1 with offset 0.
    if (record.Type() == DT_SMALL_CACHE_CODE) dwOffset = block.CursorOffset();
    return true;
  });
  return r.end == WalkEnd::Corrupt ? 0 : 1;
}
