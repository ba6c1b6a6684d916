/*
 * Implements fixed-size records over one byte vector that mirrors the record as stored. A layout
 * table gives the size, the defaults and the place of each field, and Field and SetField convert
 * between numbers and bytes on demand. Build limits the values first, then copies the body and
 * writes the header.
 */
#include "config/descriptors/DescFixed.h"

#include <algorithm>

// The layout is held by reference and must outlive the object. Head and tail must each fit in
// byLength - 2 bytes; where they overlap, the tail wins.
CDescFixed::CDescFixed(const FixedLayout& layout)
    : CDescriptor(layout.byType, layout.byLength), m_layout(layout), m_vecRecord(layout.byLength, 0) {
  std::copy(layout.head.begin(), layout.head.end(), m_vecRecord.begin() + 2);
  std::copy(layout.tail.begin(), layout.tail.end(), m_vecRecord.end() - layout.tail.size());
  m_vecRecord[0] = layout.byLength;
  m_vecRecord[1] = layout.byType;
}

int CDescFixed::Parse(std::span<const BYTE> rec) {
  if (!CDescriptor::Parse(rec)) return 0;
  if (rec.size() < m_layout.byLength) return 0;
  std::copy_n(rec.begin(), m_layout.byLength, m_vecRecord.begin());
  return 1;
}

int CDescFixed::Build(std::span<BYTE> out) {
  if (out.size() < m_layout.byLength) return 0;
  // Runs before the copy and changes the stored record, so Field returns the limited value
  // afterwards.
  LimitFields();
  m_wLength = m_layout.byLength;
  m_byType = m_layout.byType;
  std::copy(m_vecRecord.begin() + 2, m_vecRecord.end(), out.begin() + 2);
  WriteHeader(out);
  m_vecRecord[0] = out[0];
  m_vecRecord[1] = out[1];
  return 1;
}

DWORD CDescFixed::Field(size_t index) const {
  const FieldSpec& f = m_layout.fields[index];
  DWORD v = 0;
  for (BYTE i = 0; i < f.byWidth; ++i) {
    // Takes the most significant byte first in either order: BB 80 reads as 0xBB80 when big-endian
    // and 0x80BB when little-endian. The index is not checked against the table.
    const BYTE b = m_vecRecord[f.byOffset + (m_layout.order == ByteOrder::Big ? i : f.byWidth - 1 - i)];
    v = (v << 8) | b;
  }
  return v;
}

void CDescFixed::SetField(size_t index, DWORD value) {
  const FieldSpec& f = m_layout.fields[index];
  for (BYTE i = 0; i < f.byWidth; ++i) {
    // Goes from the low byte up; bits above the field's width are dropped.
    const BYTE b = static_cast<BYTE>(value >> (8 * i));
    m_vecRecord[f.byOffset + (m_layout.order == ByteOrder::Big ? f.byWidth - 1 - i : i)] = b;
  }
}
