// Fuzz target: a configuration block from arbitrary bytes is loaded, its
// header parsed twice, its records walked and the block rebuilt. Besides
// staying inside its buffers, a rebuilt block must walk cleanly and rebuild
// to the same bytes.
#include "config/ConfigBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Walks data and adds every record to a new block; false when the walk or
// the rebuild fails (both legitimate for hostile bytes).
bool RebuildBlock(std::span<const BYTE> data, std::vector<BYTE>& out, WalkResult& walk) {
  CConfigBlock reader;
  reader.Load(data);
  reader.ParseHeader();
  reader.ParseHeader();
  CConfigBlock builder;
  builder.BeginBuild(reader, TRUE);
  bool added = true;
  walk = reader.WalkDescriptors([&](CDescriptor& record) {
    added = builder.AddDescriptor(record) == 1;
    return added;
  });
  if (walk.end != WalkEnd::Done || !added) return false;
  out.assign(CConfigBlock::kBuildCapacity + CConfigBlock::kFinishSlack, 0);
  if (!builder.FinishBuild(out)) return false;
  out.resize(builder.Header().m_wTotalLength + builder.Code().size());
  return true;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> once, twice;
  WalkResult walk;
  if (!RebuildBlock({data, size}, once, walk)) return 0;
  Check(RebuildBlock(once, twice, walk));
  Check(walk.nSkipped == 0);
  Check(once == twice);
  return 0;
}
