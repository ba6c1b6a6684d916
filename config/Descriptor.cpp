/*
 * Converts between the header bytes of a configuration record and a descriptor's length and type;
 * ParseExtHeader changes the object's fields after ReadRecordHeader has accepted the record's
 * length against the bytes left.
 */
#include "config/Descriptor.h"

bool ReadRecordHeader(std::span<const BYTE> rec, RecordHeader& hdr) {
  if (rec.size() < 2) return false;
  // Bytes FF E7 mark the extended form: the top bits of E7 give 0x300, with FF that makes 1023,
  // and its low six bits are 39.
  const unsigned len10 = ((rec[1] & 0xC0u) << 2) | rec[0];
  const bool extended = len10 == kExtendedLength && (rec[1] & 0x3F) == DT_SMALL_CACHE_CODE;
  if (!extended) {
    hdr = {rec[0], rec[1], false};
  } else {
    if (rec.size() < 4) return false;
    hdr = {GetLE16(&rec[2]), DT_SMALL_CACHE_CODE, true};
  }
  const WORD headerSize = hdr.bExtended ? 4 : 2;
  return hdr.wLength >= headerSize && hdr.wLength <= rec.size();
}

CDescriptor::~CDescriptor() = default;

int CDescriptor::Parse(std::span<const BYTE> rec) { return ParseExtHeader(rec) ? 1 : 0; }

const BYTE* CDescriptor::ParseExtHeader(std::span<const BYTE> rec) {
  RecordHeader hdr;
  if (!ReadRecordHeader(rec, hdr)) return nullptr;
  m_byType = hdr.byType;
  // Storing 1023 here makes RecordSize take the real length from m_wExtLength.
  m_wLength = hdr.bExtended ? kExtendedLength : hdr.wLength;
  m_wExtLength = hdr.bExtended ? hdr.wLength : 0;
  const WORD headerSize = hdr.bExtended ? 4 : 2;
  m_wPayloadLen = static_cast<WORD>(hdr.wLength - headerSize);
  return rec.data() + headerSize;
}

void CDescriptor::WriteHeader(std::span<BYTE> out) {
  if (m_wLength < kExtendedLength) {
    out[0] = LOBYTE(m_wLength);
    out[1] = m_byType;
    return;
  }
  // A length of exactly 1023 means the extended length is already set.
  if (m_wLength > kExtendedLength) m_wExtLength = m_wLength;
  m_wLength = kExtendedLength;
  out[0] = 0xFF;
  out[1] = static_cast<BYTE>(0xC0 | (m_byType & 0x3F));
  PutLE16(&out[2], m_wExtLength);
}
