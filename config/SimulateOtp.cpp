#include "config/SimulateOtp.h"

#include <win/console.h>

#include <algorithm>
#include <vector>

using namespace simotp;

namespace {

constexpr BYTE kSplitBlockKind = 2;
constexpr BYTE kCodeBlockKind = 3;
constexpr BYTE kConfigBlockKind = 1;
constexpr BYTE kCodeBlockCount = 3;  // the two header records and the cache

// HW AP at 6 and EEPROM information at 12: what the 15-byte header copy assumes.
bool HasOtpHeader(std::span<const BYTE> b) {
  return b[6] == 6 && b[7] == DT_HWAP_VERSION && b[12] == 3 && b[13] == DT_EEP_INFO;
}

void PutEntry(std::span<BYTE> work, size_t at, WORD address, WORD length, BYTE flag) {
  PutBE16(&work[at], address);
  PutBE16(&work[at + 2], length);
  work[at + 4] = flag;
}

// The 15-byte header at the start of a VD block, then its records.
void WriteVDBlock(std::span<BYTE> vd, std::span<const BYTE> header, std::span<const BYTE> records, BYTE icType,
                  BYTE kind, BYTE count) {
  std::copy(header.begin(), header.end(), vd.begin());
  std::copy(records.begin(), records.end(), vd.begin() + kHeaderSize);
  if ((vd[2] & 0x07) == kSplitBlockKind) vd[2] = static_cast<BYTE>((icType << 3) | kind);
  PutLE16(&vd[3], static_cast<WORD>(header.size() + records.size()));
  vd[5] = count;
}

}  // namespace

bool BuildSimulateOTPImage(const BlockContext& ctx, std::span<BYTE> buffer) {
  if (buffer.size() < kImageSize) return false;
  CConfigBlock block;
  if (!LoadBlockAt(block, buffer, 0)) return false;
  const size_t total = block.Header().m_wTotalLength;
  const BYTE count = block.Header().m_byCount;
  size_t cache = 0;
  bool code = false, config = false, cacheAtHeader = true;
  const WalkResult r = block.WalkDescriptors([&](CDescriptor& record) {
    WinPrintf(L"Find descriptor 0x%02X\n", record.Type());
    if (record.Type() != DT_SMALL_CACHE_CODE) {
      config = true;
      return true;
    }
    cache = record.RecordSize();
    cacheAtHeader = cacheAtHeader && block.CursorOffset() - cache == kHeaderSize;
    code = true;
    return true;
  });
  if (r.end == WalkEnd::Corrupt) {
    WinPrintf(L"Config file corrupted\r\n");
    return false;
  }
  // The copies below take the header and the cache by position and the
  // configuration up to the block's length; both blocks stay below the table.
  const size_t codeLen = code ? cache + kHeaderSize : 0;
  if (!HasOtpHeader(buffer) || !cacheAtHeader || total < cache + kHeaderSize || total > buffer.size() ||
      codeLen + (config ? total - cache : 0) > kTableStart)
    return false;

  const BYTE icType = ctx.config.m_byFwICType;
  const std::span<const BYTE> header = buffer.first(kHeaderSize);
  std::vector<BYTE> work(buffer.size(), 0xFF);
  std::fill(work.begin() + kTableStart, work.begin() + kTableEnd, 0);
  if (code) {
    ctx.config.m_dwVDCodeBlockLen = static_cast<DWORD>(codeLen);
    WriteVDBlock(work, header, buffer.subspan(kHeaderSize, cache), icType, kCodeBlockKind, kCodeBlockCount);
    PutEntry(work, kEntry15, 0, static_cast<WORD>(codeLen), kCodeFlag);
  }
  if (config) {
    const size_t cfgLen = total - cache;
    ctx.config.m_dwVDConfigBlockLen = static_cast<DWORD>(cfgLen);
    // Without code the block is whole and keeps its own record count.
    const BYTE cfgCount = code ? static_cast<BYTE>(count + 1) : buffer[5];
    WriteVDBlock(std::span<BYTE>(work).subspan(codeLen), header, buffer.subspan(cache + kHeaderSize, cfgLen - kHeaderSize),
                 icType, kConfigBlockKind, cfgCount);
    if (code)
      PutEntry(work, kEntry14, static_cast<WORD>(codeLen), static_cast<WORD>(cfgLen), kConfigFlag);
    else
      PutEntry(work, kEntry15, 0, static_cast<WORD>(cfgLen), kConfigFlag);
  }
  std::copy(work.begin(), work.end(), buffer.begin());
  return true;
}
