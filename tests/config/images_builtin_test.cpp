// Every built-in firmware image the key map names, read with the program's
// own block reader: the generator that wrote them shares no code with it.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>
#include <win/resources.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>

#include "config/ConfigBlock.h"
#include "config/ICTypeIni.h"
#include "config/descriptors/DescCommon.h"
#include "config/descriptors/DescString.h"

namespace {

std::span<const BYTE> Resource(int id) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"BINARY");
  if (!res) return {};
  HGLOBAL data = LoadResource(nullptr, res);
  return {static_cast<const BYTE*>(LockResource(data)), SizeofResource(nullptr, res)};
}

// What an image must carry for the chip and board it is made for.
struct Expect {
  int imageId;
  const tv::ChipRow* chip;
  WORD vid, pid;
};

std::vector<Expect> EveryImage() {
  std::vector<Expect> out;
  auto chip = [](std::string_view name) -> const tv::ChipRow* {
    for (const auto& c : tv::kChipRows)
      if (name == c.chip) return &c;
    return nullptr;
  };
  for (const auto& c : tv::kChipRows) out.push_back({c.imageId, &c, tv::kMakerVendorId, tv::kDefaultProductId});
  for (const auto& b : tv::kBoardRows) out.push_back({b.imageId, chip(b.chip), b.vid, b.pid});
  return out;
}

TEST(BuiltinImages, EveryKeyOfTheMapFindsAnImageOfItsOwn) {
  DeleteICTypeTables();
  CICTypeIni t;
  std::set<int> ids;
  for (const auto& [key, id] : t.GetFwKeyMap()) {
    EXPECT_EQ(Resource(id).size(), tv::kBuiltinImageSize) << key;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 54u);
}

TEST(BuiltinImages, CarryTheirChipsBlockVersionAndTag) {
  for (const Expect& e : EveryImage()) {
    SCOPED_TRACE("image " + std::to_string(e.imageId));
    ASSERT_NE(e.chip, nullptr);
    std::span<const BYTE> img = Resource(e.imageId);
    ASSERT_EQ(img.size(), tv::kBuiltinImageSize);

    // The IC type the chip's own INI text gives.
    CICTypeIni ini;
    ASSERT_TRUE(ini.LoadIniResource(e.chip->iniId));
    BYTE icType = 0;
    ini.GetChipInfo(&icType);
    int configAddress = 0, configSize = 0, tagAddress = 0;
    ini.GetVendorInfo("ConfigAddress", &configAddress);
    ini.GetVendorInfo("TagAddress", &tagAddress);
    ini.GetConfigSize(&configSize);

    CConfigBlock block;
    const CDescGlobal* h = block.Load(img.subspan(static_cast<size_t>(configAddress)));
    ASSERT_NE(h, nullptr);
    h = block.ParseHeader();
    EXPECT_EQ(h->m_byTag, 0xA5);
    EXPECT_EQ(h->m_byMemoryKind, 0x55);
    EXPECT_EQ(h->m_dwICType, icType);
    EXPECT_LE(h->m_wTotalLength + 128, configSize);
    EXPECT_TRUE(block.HasEEPInfo());
    EXPECT_TRUE(block.HasForceUpdate());
    EXPECT_EQ(block.ForceUpdate() & 0x50, 0);  // no forced update, no ECDSA step
    EXPECT_FALSE(block.HasBankCopy());

    std::map<BYTE, std::string> strings;
    int vidPid = 0;
    WalkResult r = block.WalkDescriptors([&](CDescriptor& d) {
      if (auto* s = dynamic_cast<CDescString*>(&d)) strings[d.Type()] = s->Text();
      if (auto* v = dynamic_cast<CDescVIDPID*>(&d)) {
        ++vidPid;
        EXPECT_EQ(v->Vid(), e.vid);
        EXPECT_EQ(v->Pid(), e.pid);
      }
      return true;
    });
    EXPECT_EQ(r.end, WalkEnd::Done);
    EXPECT_EQ(r.nSkipped, 0);
    EXPECT_EQ(vidPid, 1);
    EXPECT_EQ(strings[1], tv::kBuiltinManufacturer);
    EXPECT_EQ(strings[3], tv::kBuiltinSerialNumber);

    // The HW AP record right after the header names the chip model.
    ASSERT_EQ(img[configAddress + 6], 6);
    ASSERT_EQ(img[configAddress + 7], 47);
    EXPECT_EQ(img[configAddress + 8] | img[configAddress + 9] << 8, HwApIdForIcType(icType));

    // The newer family's tag stays erased, as its write cycle leaves it, so
    // the console verify of a written image compares equal.
    const bool newer = tv::IsNewerFamilyIcType(icType);
    EXPECT_EQ(img[tagAddress], newer ? 0xFF : tv::kTagBytes[0]);
    EXPECT_EQ(img[tagAddress + 1], newer ? 0xFF : tv::kTagBytes[1]);
    EXPECT_TRUE(std::equal(img.begin() + tv::kCodeVersionOffset, img.begin() + tv::kCodeVersionOffset + 8,
                           tv::kBuiltinCodeVersion));
  }
}

// The six version words as the device identification and Start see them.
std::vector<int> Words(const std::uint8_t* b) {
  return {b[0] >> 4, b[0] & 0x0F, b[1], b[2] << 8 | b[3], b[4] << 8 | b[5], b[6] << 8 | b[7]};
}

TEST(BuiltinImages, AreNewerThanWhatTheBenchsDevicesShipWith) {
  auto image = Words(tv::kBuiltinCodeVersion), shipped = Words(tv::kShippedCodeVersion);
  bool greater = false;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_GE(image[i], shipped[i]) << i;
    greater |= image[i] > shipped[i];
  }
  EXPECT_TRUE(greater);
}

TEST(BuiltinImages, TheGeneratorAndTheBlockBuilderKnowTheSameHwApIds) {
  for (int ic = 0; ic < 32; ++ic) EXPECT_EQ(tv::HwApIdFor(static_cast<std::uint8_t>(ic)), HwApIdForIcType(ic)) << ic;
}

TEST(BuiltinImages, ImagesOfOneChipDifferInTheirCode) {
  std::span<const BYTE> a = Resource(3018), b = Resource(3021);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_FALSE(std::equal(a.begin(), a.begin() + 0x1000, b.begin()));
}

}  // namespace
