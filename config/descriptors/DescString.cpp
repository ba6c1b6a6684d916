/*
 * Converts string records to and from text held as single bytes. The inner string length counts
 * itself, the descriptor type and the text, and is worked out anew on each build.
 */
#include "config/descriptors/DescString.h"

#include <algorithm>

CDescString::CDescString(BYTE type) : CDescriptor(type, 4) {}

int CDescString::Parse(std::span<const BYTE> rec) {
  if (!CDescriptor::Parse(rec)) return 0;
  if (m_wLength < 4) return 0;
  const BYTE sl = rec[2];
  // The string length must cover itself and the type byte, and stay inside
  // the record.
  if (sl < 2 || sl + 2 > m_wLength) return 0;
  m_byDescType = rec[3];
  m_strText.assign(reinterpret_cast<const char*>(&rec[4]), sl - 2);
  return 1;
}

int CDescString::Build(std::span<BYTE> out) {
  const size_t length = m_strText.size() + 4;
  // Refuses before writing, so out is untouched on failure.
  if (m_strText.size() > kMaxText || out.size() < length) return 0;
  m_wLength = static_cast<WORD>(length);
  out[2] = StringLength();
  out[3] = m_byDescType;
  std::copy(m_strText.begin(), m_strText.end(), out.begin() + 4);
  WriteHeader(out);
  return 1;
}

BOOL CDescString::SetText(std::string_view text) {
  if (text.size() > kMaxText) return FALSE;
  m_strText.assign(text);
  return TRUE;
}
