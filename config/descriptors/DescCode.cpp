/*
 * Reads and writes the two records that describe code. The code-information record stores only an
 * offset and a length, with the code held beside it in memory; the small-cache record carries its
 * data behind an 8-byte header. Both keep a flag apart from the bytes, so that empty code counts
 * as set while an untouched object declines to build.
 */
#include "config/descriptors/DescCode.h"

#include <algorithm>

namespace {
constexpr FieldSpec kCodeInfoFields[] = {{2, 2}, {4, 2}};
constexpr FixedLayout kCodeInfo{DT_CODE_INFO, 6, ByteOrder::Little, kCodeInfoFields, {}, {}};
}  // namespace

CDescCodeInfo::CDescCodeInfo() : CDescFixed(kCodeInfo) {}

// The inherited Parse fills the offset and length but not the flag, so a parsed record builds only
// after SetCode.
int CDescCodeInfo::Build(std::span<BYTE> out) { return m_bHasCode ? CDescFixed::Build(out) : 0; }

BOOL CDescCodeInfo::SetCode(std::span<const BYTE> code) {
  if (code.size() > 0xFFFF) return FALSE;
  m_vecCode.assign(code.begin(), code.end());
  SetField(1, static_cast<WORD>(code.size()));
  m_bHasCode = true;
  return TRUE;
}

CDescSmallCachecode::CDescSmallCachecode() : CDescriptor(DT_SMALL_CACHE_CODE, kExtendedLength) {
  m_wExtLength = kHeaderSize;
}

int CDescSmallCachecode::Parse(std::span<const BYTE> rec) {
  if (!CDescriptor::Parse(rec)) return 0;
  const WORD size = RecordSize();
  if (size < kHeaderSize) return 0;
  const WORD dataLength = GetLE16(&rec[6]);
  // The data may end before the record does; bytes after it are not kept.
  if (kHeaderSize + dataLength > size) return 0;
  m_wDataOffset = GetLE16(&rec[4]);
  // The block reader replaces this with the data at the data offset.
  m_vecData.assign(rec.begin() + kHeaderSize, rec.begin() + kHeaderSize + dataLength);
  m_bHasData = true;
  return 1;
}

int CDescSmallCachecode::Build(std::span<BYTE> out) {
  const size_t size = kHeaderSize + m_vecData.size();
  if (!m_bHasData || out.size() < size) return 0;
  // Always the extended form, and its length is the real one.
  m_wLength = kExtendedLength;
  // Cannot overflow: kMaxData is 0xFFFF - 8, so the largest record is 65535 bytes.
  m_wExtLength = static_cast<WORD>(size);
  WriteHeader(out);
  PutLE16(&out[4], m_wDataOffset);
  PutLE16(&out[6], DataLength());
  std::copy(m_vecData.begin(), m_vecData.end(), out.begin() + kHeaderSize);
  return 1;
}

BOOL CDescSmallCachecode::SetData(std::span<const BYTE> data) {
  if (data.size() > kMaxData) return FALSE;
  m_vecData.assign(data.begin(), data.end());
  m_wExtLength = static_cast<WORD>(kHeaderSize + data.size());
  m_bHasData = true;
  return TRUE;
}
