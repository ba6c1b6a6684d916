/*
 * Looks the header's memory-kind byte up in a small table, where 0x30, 0x55 and 0x61 share type 0,
 * and stores the match in an atomic global.
 */
#include "config/MemoryType.h"

#include <algorithm>

std::atomic<int> g_nMemoryType{0};

namespace {

struct KindRow {
  BYTE byMemoryKind;
  int nMemoryType;
};
constexpr KindRow kKinds[] = {
    {0x11, 2}, {0x12, 3}, {0x30, 0}, {0x55, 0}, {0x61, 0}, {0x40, 4}, {0x60, 6},
};

}  // namespace

int SetMemoryTypeFromHeader(const CDescGlobal& header) {
  const auto it = std::find_if(std::begin(kKinds), std::end(kKinds),
                               [&](const KindRow& r) { return r.byMemoryKind == header.m_byMemoryKind; });
  if (it != std::end(kKinds)) g_nMemoryType = it->nMemoryType;
  return 1;
}
