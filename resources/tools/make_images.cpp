// Writes the built-in firmware images named by resources/manifest.def into
// the folder given on the command line, one "<id>.bin" per image. Runs on the
// build host; its block writer is its own, so the program's configuration-
// block reader is checked against a second producer.
#include <tv/vendor_constants.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutLE16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A configuration block: 6-byte global header, then records of
// [length][type][payload]; multi-byte fields little-endian.
class Block {
 public:
  Block(std::uint8_t memoryKind, std::uint8_t icType, std::uint8_t blockKind)
      : header_{memoryKind, 0xA5, static_cast<std::uint8_t>((icType << 3) | (blockKind & 7))} {}

  void Record(std::uint8_t type, const Bytes& payload) {
    records_.push_back(static_cast<std::uint8_t>(payload.size() + 2));
    records_.push_back(type);
    records_.insert(records_.end(), payload.begin(), payload.end());
    ++count_;
  }
  void String(std::uint8_t type, std::string_view text) {
    // Built byte by byte: gcc 12 at -O3 misreads an insert into a
    // two-byte vector as out of bounds.
    Bytes p;
    p.reserve(text.size() + 2);
    p.push_back(static_cast<std::uint8_t>(text.size() + 2));
    p.push_back(3);
    for (char c : text) p.push_back(static_cast<std::uint8_t>(c));
    Record(type, p);
  }
  Bytes Build() const {
    Bytes b(header_, header_ + 3);
    PutLE16(b, static_cast<std::uint16_t>(6 + records_.size()));
    b.push_back(count_);
    b.insert(b.end(), records_.begin(), records_.end());
    return b;
  }

 private:
  std::uint8_t header_[3];
  Bytes records_;
  std::uint8_t count_ = 0;
};

struct ImageRecipe {
  std::uint16_t id;
  const tv::ChipRow* chip;
  std::uint16_t vid;
  std::uint16_t pid;
};

const tv::ChipRow* FindChip(std::string_view name) {
  for (const auto& c : tv::kChipRows)
    if (name == c.chip) return &c;
  return nullptr;
}

Bytes ConfigBlock(const ImageRecipe& s) {
  Block b(tv::kSpiFlashMemoryKind, s.chip->icType, tv::kBuiltinBlockKind);
  Bytes hwap;
  PutLE16(hwap, tv::HwApIdFor(s.chip->icType));
  PutLE16(hwap, tv::kBuiltinHwApVersion);
  b.Record(47, hwap);
  b.Record(8, {tv::kBuiltinEepInfo});
  b.Record(21, {tv::kBuiltinForceUpdate});
  b.String(1, tv::kBuiltinManufacturer);
  b.String(2, tv::kBuiltinProduct);
  b.String(3, tv::kBuiltinSerialNumber);
  Bytes ids;
  PutLE16(ids, s.vid);
  PutLE16(ids, s.pid);
  PutLE16(ids, tv::kBuiltinThirdId);
  b.Record(4, ids);
  return b.Build();
}

// Stand-in code: a fixed pseudo-random stream per image, so that images differ
// and a compare that skips bytes shows.
Bytes Image(const ImageRecipe& s) {
  Bytes img(tv::kBuiltinImageSize, 0xFF);
  std::uint32_t x = 0x9E3779B9u ^ s.id;
  const std::uint32_t codeEnd = s.chip->configAddress < 0xA000 ? s.chip->configAddress : 0xA000;
  for (std::uint32_t i = 0; i < codeEnd; ++i) {
    x = x * 1664525u + 1013904223u;
    img[i] = static_cast<std::uint8_t>(x >> 24);
  }
  std::memcpy(&img[tv::kCodeVersionOffset], tv::kBuiltinCodeVersion, sizeof tv::kBuiltinCodeVersion);
  if (!tv::IsNewerFamilyIcType(s.chip->icType)) std::memcpy(&img[tv::kTagAddress], tv::kTagBytes, sizeof tv::kTagBytes);
  Bytes block = ConfigBlock(s);
  std::memcpy(&img[s.chip->configAddress], block.data(), block.size());
  return img;
}

bool Write(const std::string& dir, const ImageRecipe& s) {
  if (!s.chip || s.chip->configAddress + s.chip->configSize > tv::kBuiltinImageSize) return false;
  Bytes img = Image(s);
  std::string path = dir + "/" + std::to_string(s.id) + ".bin";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(img.data(), 1, img.size(), f) == img.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_images <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<ImageRecipe> recipes;
  for (const auto& c : tv::kChipRows) recipes.push_back({c.imageId, &c, tv::kMakerVendorId, tv::kDefaultProductId});
  for (const auto& b : tv::kBoardRows) recipes.push_back({b.imageId, FindChip(b.chip), b.vid, b.pid});
  for (const auto& s : recipes) {
    if (!Write(dir, s)) {
      std::fprintf(stderr, "make_images: cannot write image %u\n", static_cast<unsigned>(s.id));
      return 1;
    }
  }
  return 0;
}
