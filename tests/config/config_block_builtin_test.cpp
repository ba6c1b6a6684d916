// The blocks of the built-in images walk cleanly and rebuild to the same
// bytes, so a serial-number rebuild changes nothing else (HW AP id included).
#include "config/ConfigBlock.h"

#include <gtest/gtest.h>
#include <tv/vendor_constants.h>
#include <win/resources.h>

#include <vector>

namespace {

// Finds the configuration block in built-in images, walks it into a new builder and compares the
// result with the image bytes. Chip rows give an image id and block address, and board rows borrow
// the address of the chip they name. BuiltinImage returns an empty span when the resource is
// missing, which then fails the size check before anything is read.
std::span<const BYTE> BuiltinImage(WORD id) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"BINARY");
  if (!r) return {};
  return {static_cast<const BYTE*>(LockResource(LoadResource(nullptr, r))), SizeofResource(nullptr, r)};
}

}  // namespace

TEST(ConfigBlockBuiltin, EveryImageBlockRebuildsByteForByte) {
  std::vector<std::pair<WORD, DWORD>> images;  // image id, ConfigAddress
  for (const auto& c : tv::kChipRows) images.emplace_back(c.imageId, c.configAddress);
  for (const auto& b : tv::kBoardRows)
    for (const auto& c : tv::kChipRows)
      if (std::string_view(c.chip) == b.chip) images.emplace_back(b.imageId, c.configAddress);
  ASSERT_FALSE(images.empty());
  for (const auto& [id, address] : images) {
    SCOPED_TRACE(id);
    const std::span<const BYTE> image = BuiltinImage(id);
    ASSERT_GT(image.size(), address);
    CConfigBlock reader;
    reader.Load(image.subspan(address));
    const CDescGlobal* h = reader.ParseHeader();
    h = reader.ParseHeader();
    ASSERT_EQ(CConfigBlock::kValidTag, h->m_byTag);
    // The id stands at offset 8 when the HW AP record comes first: 6 header bytes, then the
    // record's length and type.
    EXPECT_EQ(HwApIdForIcType(h->m_dwICType), GetLE16(&image[address + 8]));
    CConfigBlock builder;
    builder.BeginBuild(reader, TRUE);
    const WalkResult r = reader.WalkDescriptors([&](CDescriptor& d) { return builder.AddDescriptor(d) == 1; });
    ASSERT_EQ(WalkEnd::Done, r.end);
    std::vector<BYTE> out(CConfigBlock::kBuildCapacity + CConfigBlock::kFinishSlack);
    ASSERT_EQ(1, builder.FinishBuild(out));
    // The total leaves out the code behind the records, so that code is not compared here.
    const size_t n = h->m_wTotalLength;
    EXPECT_EQ(std::vector<BYTE>(image.begin() + address, image.begin() + address + n),
              std::vector<BYTE>(out.begin(), out.begin() + n));
  }
}
