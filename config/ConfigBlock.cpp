/*
 * Reads and builds a block with the same buffer and the same cursor, so an object serves one
 * purpose at a time and both Load and BeginBuild reset it completely. In reading, records at the
 * front that describe the block itself are taken off first and subtracted from the count; the walk
 * then hands out the rest. In building, each record is written at the cursor while its code is
 * held apart. FinishBuild puts the code behind the last record and writes the header last, when
 * length and count are final.
 */
#include "config/ConfigBlock.h"

#include "config/descriptors/DescCode.h"
#include "config/descriptors/DescCommon.h"

#include <algorithm>

namespace {

// The bank copy record is recognised in reading and written in building for these two types only,
// so both sides must ask here.
bool HasBankCopyRecord(DWORD icType) { return icType == 25 || icType == 26; }

}  // namespace

int CDescGlobal::Parse(std::span<const BYTE> bytes) {
  *this = {};
  if (bytes.size() < kSize) return 0;
  m_byMemoryKind = bytes[0];
  m_byTag = bytes[1];
  // One byte holds two fields: 0xCA splits into block kind 2 and IC type 25.
  m_byBlockKind = bytes[2] & 0x07;
  m_dwICType = bytes[2] >> 3;
  m_wTotalLength = GetLE16(&bytes[3]);
  m_byCount = bytes[5];
  return 1;
}

void CDescGlobal::Build(std::span<BYTE> out) const {
  out[0] = m_byMemoryKind;
  out[1] = m_byTag;
  // The IC type has five bits here, so a value above 31 would lose its upper part.
  out[2] = static_cast<BYTE>(((m_dwICType & 0x1F) << 3) | (m_byBlockKind & 0x07));
  PutLE16(&out[3], m_wTotalLength);
  out[5] = m_byCount;
}

CDescGlobal* CConfigBlock::Load(std::span<const BYTE> data) {
  *this = CConfigBlock();
  const size_t n = std::min<size_t>(data.size(), kMaxLoad);
  m_vecBlock.assign(data.begin(), data.begin() + n);
  m_dwLoadedSize = static_cast<DWORD>(n);
  // Must be set before ParseHeader, which looks for header records from the cursor on.
  m_dwCursor = CDescGlobal::kSize;
  m_bLoaded = true;
  return ParseHeader();
}

// Empty once the cursor is at or past the end, where taking a subspan would be undefined.
std::span<const BYTE> CConfigBlock::AtCursor() const {
  if (m_dwCursor >= m_dwLoadedSize) return {};
  return Data().subspan(m_dwCursor);
}

CDescGlobal* CConfigBlock::ParseHeader() {
  if (!m_bLoaded) return nullptr;
  // Too few bytes still give a non-null pointer, to a cleared header, so callers have to test the
  // tag as well.
  if (!m_header.Parse(Data())) return &m_header;
  m_byRawCount = m_header.m_byCount;
  if (!m_bHeaderScanned) ScanHeaderRecords();
  // The header is parsed afresh on each call, so the subtraction starts from the raw count: 5
  // records with 2 header records give 3 every time. The floor at 0 keeps a count that is too
  // small from wrapping round in the byte.
  m_header.m_byCount = static_cast<BYTE>(std::max(0, m_byRawCount - m_nHeaderRecords));
  return &m_header;
}

// Only the first call looks: a record that comes into position after a later
// header record is an ordinary record.
void CConfigBlock::ScanHeaderRecords() {
  // The types are tried in one fixed order, and one that is absent leaves the cursor for the next.
  // After a match the cursor is just past the record, so the values are read backwards from it.
  m_bHeaderScanned = true;
  if (TakeHeaderRecord(DT_HWAP_VERSION, 6)) m_wHwApVersion = GetLE16(&m_vecBlock[m_dwCursor - 2]);
  if (TakeHeaderRecord(DT_EEP_INFO, 3)) {
    m_bEEPPresent = TRUE;
    m_byEEPValue = m_vecBlock[m_dwCursor - 1];
  }
  if (HasBankCopyRecord(m_header.m_dwICType) && TakeHeaderRecord(DT_BANK_COPY_INFO, 3)) {
    m_bBankCopyPresent = TRUE;
    m_byBankCopyValue = m_vecBlock[m_dwCursor - 1];
  }
  if (TakeHeaderRecord(DT_FORCE_UPDATE_INFO, 3)) {
    m_bForceUpdatePresent = TRUE;
    m_byForceUpdateValue = m_vecBlock[m_dwCursor - 1];
  }
}

// Steps over the header record at the cursor when it is one of this type and
// length; the cursor moves by the known length, not through the walk.
bool CConfigBlock::TakeHeaderRecord(BYTE type, WORD length) {
  RecordHeader hdr;
  if (!ReadRecordHeader(AtCursor(), hdr)) return false;
  if (hdr.bExtended || hdr.byType != type || hdr.wLength != length) return false;
  m_dwCursor += length;
  ++m_nHeaderRecords;
  return true;
}

// Stops at the loaded size or the header's total length, whichever comes first, and does not look
// at the count. On failure the cursor stays on the record, so that SkipDescriptor can step over
// it.
std::unique_ptr<CDescriptor> CConfigBlock::NextDescriptor() {
  if (!m_bLoaded || m_dwCursor >= m_dwLoadedSize || m_dwCursor >= m_header.m_wTotalLength) return nullptr;
  const std::span<const BYTE> rec = AtCursor();
  RecordHeader hdr;
  if (!ReadRecordHeader(rec, hdr)) return nullptr;
  std::unique_ptr<CDescriptor> record = CreateDescriptor(hdr.byType, m_header.m_dwICType);
  if (!record->Parse(rec) || !TakeCode(*record)) return nullptr;
  m_dwCursor += hdr.wLength;
  return record;
}

// Code records point at their code by offset into the block; code that lies
// outside the loaded bytes makes the record unreadable.
bool CConfigBlock::TakeCode(CDescriptor& record) {
  if (auto* info = dynamic_cast<CDescCodeInfo*>(&record)) {
    // Offsets count from the start of the block, not from the record.
    const size_t offset = info->CodeOffset(), length = info->CodeLength();
    if (offset + length > m_dwLoadedSize) return false;
    const std::span<const BYTE> code = Data().subspan(offset, length);
    m_vecCode.assign(code.begin(), code.end());
    if (!info->HasCode()) info->SetCode(code);
    return true;
  }
  if (auto* cache = dynamic_cast<CDescSmallCachecode*>(&record)) {
    const size_t offset = cache->DataOffset(), length = cache->DataLength();
    if (offset + length > m_dwLoadedSize) return false;
    const std::span<const BYTE> data = Data().subspan(offset, length);
    m_vecCode.assign(data.begin(), data.end());
    cache->SetData(data);
  }
  return true;
}

// Needs only a readable record header, so it can pass a record whose contents NextDescriptor
// refused.
int CConfigBlock::SkipDescriptor() {
  if (!m_bLoaded) return 0;
  RecordHeader hdr;
  if (!ReadRecordHeader(AtCursor(), hdr)) return 0;
  m_dwCursor += hdr.wLength;
  return 1;
}

WalkResult CConfigBlock::WalkDescriptors(const std::function<bool(CDescriptor&)>& onRecord) {
  WalkResult result;
  // The count decides only what a failed read means; readable records beyond it are still
  // delivered. With 3 counted and the second unreadable, the walk delivers one, skips one,
  // delivers one and ends as Done with nSkipped 1.
  int count = m_header.m_byCount;
  for (;;) {
    if (std::unique_ptr<CDescriptor> record = NextDescriptor()) {
      --count;
      if (!onRecord(*record)) {
        result.end = WalkEnd::Stopped;
        return result;
      }
      continue;
    }
    // Nothing more was promised, so a failed read is the normal end.
    if (count <= 0) return result;
    if (!SkipDescriptor()) {
      result.end = WalkEnd::Corrupt;
      return result;
    }
    ++result.nSkipped;
    --count;
  }
}

// source must be another object, because this one is reset before source is read. The header
// records go in first and in the order ScanHeaderRecords expects, or a reader would take them for
// ordinary records.
void CConfigBlock::BeginBuild(const CConfigBlock& source, BOOL withHwAp) {
  *this = CConfigBlock();
  m_bBuilding = true;
  m_vecBlock.assign(kBuildCapacity, 0);
  m_dwLoadedSize = kBuildCapacity;
  m_dwCursor = CDescGlobal::kSize;
  const CDescGlobal& src = source.Header();
  m_header.m_byMemoryKind = src.m_byMemoryKind;
  m_header.m_byTag = kValidTag;
  m_header.m_byBlockKind = src.m_byBlockKind;
  m_header.m_dwICType = src.m_dwICType;
  // The total length includes the header's own 6 bytes, which keeps it equal to the cursor as
  // records are added.
  m_header.m_wTotalLength = CDescGlobal::kSize;

  if (withHwAp) {
    CDescHWAPVersion hwAp;
    hwAp.Set(HwApIdForIcType(src.m_dwICType), source.HwApVersion() ? source.HwApVersion() : kDefaultHwApVersion);
    AddDescriptor(hwAp);
  }
  if (source.HasEEPInfo()) {
    CDescEEPInfo eep;
    eep.SetValue(source.EEPInfo());
    AddDescriptor(eep);
  }
  if (HasBankCopyRecord(src.m_dwICType) && source.HasBankCopy()) {
    CDescBankCopyInfo bankCopy;
    bankCopy.SetValue(source.BankCopy());
    AddDescriptor(bankCopy);
  }
  if (source.HasForceUpdate()) {
    CDescForceUpdateInfo forceUpdate;
    forceUpdate.SetValue(source.ForceUpdate());
    AddDescriptor(forceUpdate);
  }
}

// A refusal leaves cursor, length and count as they were, so whatever Build wrote is overwritten
// by the next record.
int CConfigBlock::AddDescriptor(CDescriptor& record) {
  if (!m_bBuilding || m_header.m_byCount == 0xFF) return 0;
  auto* info = dynamic_cast<CDescCodeInfo*>(&record);
  // Only one code area can follow the records; a second would be lost.
  if (info && m_bHasCodeRecord) return 0;
  const std::span<BYTE> out = std::span<BYTE>(m_vecBlock).subspan(m_dwCursor);
  if (!record.Build(out)) return 0;
  const DWORD size = record.RecordSize();
  // The length field has 16 bits: 0xFFF0 plus a record of 0x20 bytes would be 0x10010 and is
  // refused.
  if (size == 0 || m_header.m_wTotalLength + size > 0xFFFF) return 0;

  // The data lies directly behind the record's own header, but its offset from the block's start
  // is known only now that the record has its place.
  if (dynamic_cast<CDescSmallCachecode*>(&record))
    PutLE16(&out[4], static_cast<WORD>(m_dwCursor + CDescSmallCachecode::kHeaderSize));
  if (info) {
    m_vecCode.assign(info->Code().begin(), info->Code().end());
    // Remembers where the code offset belongs; its value depends on records still to come, so
    // FinishBuild fills it in.
    m_dwCodeOffsetPos = m_dwCursor + 2;
    m_bHasCodeRecord = true;
  }
  m_dwCursor += size;
  m_header.m_wTotalLength = static_cast<WORD>(m_header.m_wTotalLength + size);
  ++m_header.m_byCount;
  return 1;
}

int CConfigBlock::FinishBuild(std::span<BYTE> out) {
  if (!m_bBuilding) return 0;
  // The code is copied out with the block but is not part of the header's total length.
  const size_t n = size_t{m_header.m_wTotalLength} + m_vecCode.size();
  if (n + kFinishSlack > out.size()) return 0;
  if (m_bHasCodeRecord) {
    // The cursor is now behind the last record, which is where the code goes.
    PutLE16(&m_vecBlock[m_dwCodeOffsetPos], static_cast<WORD>(m_dwCursor));
    std::copy(m_vecCode.begin(), m_vecCode.end(), m_vecBlock.begin() + m_dwCursor);
  }
  m_header.Build(m_vecBlock);
  std::copy_n(m_vecBlock.begin(), n, out.begin());
  return 1;
}
