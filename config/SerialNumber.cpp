#include "config/SerialNumber.h"

#include <win/console.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/FileUtil.h"
#include "config/Settings.h"
#include "config/descriptors/DescString.h"

namespace {

constexpr BYTE kMarkerKind = 0x55;
constexpr WORD kMarkerTag = 0xAA55;
constexpr char kSnFunctionPrefix = 0x07;

// What tells the two writers apart.
struct SnRule {
  BYTE byRecordType;
  bool bSnFunctionPrefix;
  bool bSetsDownloadLength;
};
constexpr SnRule kByDescriptor{DT_STRING_MANU, false, true};
constexpr SnRule kByAddress{DT_STRING_SN, true, false};

std::string SerialText(const SnRule& rule, const CString& strSN) {
  std::string text = CStringToString(strSN);
  if (rule.bSnFunctionPrefix && GetConfigInt(cfg::kSnFunction.def, cfg::kSection, cfg::kSnFunction.key) != 0)
    text.insert(text.begin(), kSnFunctionPrefix);
  return text;
}

// The image must hold the block's area, and the tag when one is stamped.
bool FitsImage(const BlockLayout& l, size_t size) {
  const unsigned long long end = 0ull + l.dwConfigAddress + l.dwConfigSize;
  if (end > size) return false;
  return l.dwConfigAddress == 0 || 0ull + l.dwTagAddress + 2 <= size;
}

// Walks source into builder with the text in every record of the rule's type
// (a new record last when there is none). False, with the reason printed,
// when a record would be lost or the text is too long.
bool RebuildWithSerial(CConfigBlock& source, CConfigBlock& builder, const SnRule& rule, const std::string& text) {
  const int len = static_cast<int>(text.size());
  const int sl = len + 2;
  const DWORD total = source.Header().m_wTotalLength;
  DWORD expected = source.CursorOffset();
  bool placed = false, gap = false, failed = false;
  auto fail = [&](const wchar_t* why) {
    WinPrintf(L"%s", why);
    failed = true;
    return false;
  };
  const WalkResult r = source.WalkDescriptors([&](CDescriptor& record) {
    gap = gap || source.CursorOffset() - record.RecordSize() != expected;
    expected = source.CursorOffset();
    auto* str = dynamic_cast<CDescString*>(&record);
    if (str && record.Type() == rule.byRecordType) {
      WinPrintf(L"|----- DescType length: %d\n |-----string length: %d\n", sl, len);
      if (text.size() > kMaxSerialNumberLength) return fail(L"SetString failed\r\n");
      str->SetText(text);
      placed = true;
    }
    return builder.AddDescriptor(record) ? true : fail(L"Add SN Descriptor failed\r\n");
  });
  if (failed) return false;
  // A read that stops before the block's length (a record that could not be
  // read, counted or not) would leave the rest out of the rebuilt block.
  if (r.end == WalkEnd::Corrupt || gap || expected < total) {
    WinPrintf(L"Config file corrupted\r\n");
    return false;
  }
  if (placed) return true;
  CDescString record(rule.byRecordType);
  record.SetDescTypeByte(3);
  WinPrintf(L"|----- SN length: %d\n |-----string length: %d\n", sl, len);
  if (text.size() > kMaxSerialNumberLength) {
    WinPrintf(L"set serial number string failed\r\n");
    return false;
  }
  record.SetText(text);
  if (!builder.AddDescriptor(record)) {
    WinPrintf(L"Add SN Descriptor failed\r\n");
    return false;
  }
  return true;
}

bool SaveSerialNumber(const BlockContext& ctx, std::span<BYTE> image, const CString& strSN, const SnRule& rule) {
  const BlockLayout& l = ctx.layout;
  if (!FitsImage(l, image.size())) return false;
  CConfigBlock source;
  // Rebuilding a block without the tag would stamp garbage as a valid block.
  if (!LoadBlockAt(source, image, l.dwConfigAddress)) return false;
  CConfigBlock builder;
  builder.BeginBuild(source, TRUE);
  if (!RebuildWithSerial(source, builder, rule, SerialText(rule, strSN))) return false;

  std::vector<BYTE> buffer(image.size(), 0xFF);
  if (!builder.FinishBuild(std::span<BYTE>(buffer).subspan(l.dwConfigAddress, l.dwConfigSize))) {
    WinPrintf(L"GetConfigData failed\r\n");
    return false;
  }
  if (rule.bSetsDownloadLength)
    ctx.config.m_wDownloadLen = static_cast<WORD>(builder.Header().m_wTotalLength + builder.Code().size());
  std::copy_n(image.begin(), l.dwConfigAddress, buffer.begin());
  if (l.dwConfigAddress != 0) {
    buffer[l.dwConfigAddress] = kMarkerKind;
    PutLE16(&buffer[l.dwTagAddress], kMarkerTag);
  }
  const size_t n = size_t{l.dwConfigAddress} + l.dwConfigSize;
  std::copy_n(buffer.begin(), n, image.begin());
  WinPrintf(L"|----- DownLoad length: %d\n", static_cast<int>(image.size()));
  return true;
}

}  // namespace

bool SaveSNByDescriptor(const BlockContext& ctx, std::span<BYTE> image, const CString& strSN) {
  return SaveSerialNumber(ctx, image, strSN, kByDescriptor);
}

bool SaveSNByAddress(const BlockContext& ctx, std::span<BYTE> image, const CString& strSN) {
  return SaveSerialNumber(ctx, image, strSN, kByAddress);
}
