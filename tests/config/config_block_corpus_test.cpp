// Replays the configuration-block fuzz corpus in the normal suite, so that the
// asan build checks every seed on each run.
#include "fuzz/config_block_fuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(ConfigBlockCorpus, EverySeedWalksAndRebuildsSafely) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus/config_block";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    EXPECT_EQ(0, LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ++seeds;
  }
  EXPECT_GE(seeds, 20);
}
