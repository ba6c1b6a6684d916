/*
 * Keeps a record's bytes as read, header included, and copies them back without WriteHeader, so
 * later changes to the base members don't reach the output.
 */
#include "config/descriptors/DescDummy.h"

#include <algorithm>

int CDescDummy::Parse(std::span<const BYTE> rec) {
  if (!CDescriptor::Parse(rec)) return 0;
  m_vecRaw.assign(rec.begin(), rec.begin() + RecordSize());
  return 1;
}

int CDescDummy::Build(std::span<BYTE> out) {
  if (m_vecRaw.empty() || out.size() < m_vecRaw.size()) return 0;
  std::copy(m_vecRaw.begin(), m_vecRaw.end(), out.begin());
  return 1;
}
