// Building one record into bytes, for the record tests.
#pragma once
#include "config/Descriptor.h"
#include "support/block_writer.h"

#include <gtest/gtest.h>

#include <random>

namespace desctest {

// The bytes a record builds; empty when it declines.
inline tvtest::Bytes Built(CDescriptor& d) {
  tvtest::Bytes out(0x10000, 0xEE);
  if (!d.Build(out)) return {};
  out.resize(d.RecordSize());
  return out;
}

// Parses rec with the class the factory makes for it, then builds it again.
inline tvtest::Bytes Reparsed(const tvtest::Bytes& rec, DWORD icType) {
  auto d = CreateDescriptor(rec.at(1), icType);
  if (!d->Parse(rec)) return {};
  return Built(*d);
}

inline tvtest::Bytes RandomBytes(std::mt19937& rng, size_t n) {
  tvtest::Bytes b(n);
  for (BYTE& x : b) x = static_cast<BYTE>(rng());
  return b;
}

}  // namespace desctest
