// Finding a firmware image's configuration block and taking from it what the
// flows need: the firmware's IC type, the memory type, the device texts and
// the configuration area. The flow object's members forward here with the
// context of the call, so these run (and are tested) without a flow.
#pragma once
#include <win/types.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "config/ConfigBlock.h"
#include "config/MpConfig.h"

// The current IC-type INI's view of the image, read at each call.
struct BlockLayout {
  DWORD dwConfigAddress = 0;
  DWORD dwTagAddress = 0;
  DWORD dwConfigSize = 0;
  bool bVQ3 = false;  // "Ic Name" is exactly the VQ3 chip's
};

// What one operation works with: the record it fills, the INI values, the
// ROM size (g_dwRomSize) and the front-end mode (g_nCustomizeUI).
struct BlockContext {
  CMpConfig& config;
  BlockLayout layout;
  DWORD dwRomSize = 0;
  int nCustomizeUI = 0;
};

// From g_pICTypeIni under its lock; all zero without a table.
BlockLayout ReadBlockLayout();
// The layout and g_dwRomSize as they are now.
BlockContext MakeBlockContext(CMpConfig& config, int nCustomizeUI);

// Copies the image from offset on (at most 2 MB) into block and parses the
// header twice; true when the tag is good. An offset past the end loads nothing.
bool LoadBlockAt(CConfigBlock& block, std::span<const BYTE> image, size_t offset);
// Empty, or 0xFF bytes only.
bool IsBlankImage(std::span<const BYTE> image);

// Offset of the block in the image (where the flows take it from), or none;
// none too when the collects find the block corrupt.
std::optional<size_t> LocateConfigBlock(const BlockContext& ctx, std::span<const BYTE> image);
std::optional<size_t> LocateConfigBlockSimple(const BlockContext& ctx, std::span<const BYTE> image);
// Locate the file image's (built-in image's) block into its offset in the
// record; true when found.
bool ParseFileData(const BlockContext& ctx);
bool ParseBuiltinData(const BlockContext& ctx);

// 1 when the block was read: texts, memory type, area length and download
// length are set. 0 for a blank or short image or a corrupt block.
int CollectDescriptors(const BlockContext& ctx, std::span<const BYTE> image);
bool CollectCodecDescriptors(const BlockContext& ctx, std::span<const BYTE> image);
// 1 when a block was read; dwOffset = block offset just past its last
// small-cache record, 0 without one.
int FindSmallCacheEnd(const BlockContext& ctx, std::span<const BYTE> image, DWORD& dwOffset);

// The three global descriptor lists. Nothing fills them; the flow factory
// empties them (1 and 2 own their records, 3 does not).
extern std::vector<std::unique_ptr<CDescriptor>> g_vecDescList1;
extern std::vector<std::unique_ptr<CDescriptor>> g_vecDescList2;
extern std::vector<CDescriptor*> g_vecDescList3;
