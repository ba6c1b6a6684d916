// A record that no class knows for the block's IC type: kept as raw bytes so
// that a rebuilt block carries it unchanged.
#pragma once
#include "config/Descriptor.h"

#include <vector>

class CDescDummy : public CDescriptor {
 public:
  CDescDummy() = default;
  int Parse(std::span<const BYTE> rec) override;
  // Writes the bytes it read; declines when it read none.
  int Build(std::span<BYTE> out) override;
  std::span<const BYTE> Raw() const { return m_vecRaw; }

 private:
  std::vector<BYTE> m_vecRaw;
};
