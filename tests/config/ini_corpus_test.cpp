// Replays the INI fuzz corpus: no input may break the document's invariants.
#include <gtest/gtest.h>
#include <win/console.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/ini_input.h"

namespace {

// Each seed file goes through the fuzz target's own entry point, and the resulting document must
// pair every key with a value and find a section name no later than its own index, since a
// repeated name resolves to an earlier section.
TEST(IniCorpus, EverySeedLoadsIntoAConsistentDocument) {
  auto dir = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "ini";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  // Seeds that stop the parser print a message, which the capture keeps out of the test output.
  win::console::Capture quiet;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    CIniFile ini = tvfuzz::RunIniInput(bytes.data(), bytes.size());
    for (int i = 0; i < ini.GetSectionCount(); ++i) {
      const auto& s = ini.GetSection(i);
      EXPECT_EQ(s.vecKeys.size(), s.vecValues.size()) << entry.path();
      EXPECT_EQ(ini.FindSection(ini.GetSectionName(i)) <= i, true);
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 5);
}

}  // namespace
