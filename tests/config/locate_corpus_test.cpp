// Replays the locator and serial-number fuzz corpora in the normal suite, so
// that the asan build checks every seed on each run.
#include <gtest/gtest.h>
#include <platform/msgbox.h>
#include <win/console.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/block_input.h"

namespace {

// Every seed keeps the invariants (a broken one aborts); some must succeed.
void Replay(const char* corpus, bool (*run)(const std::uint8_t*, std::size_t), int minSucceeded) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus" / corpus;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  win::console::Capture quiet;
  platform::msgbox::Script boxes;
  int seeds = 0, succeeded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    SCOPED_TRACE(entry.path().filename().string());
    if (run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) ++succeeded;
    ++seeds;
  }
  EXPECT_GE(seeds, 15);
  EXPECT_GE(succeeded, minSucceeded);
  g_nMemoryType = 0;
}

TEST(LocateCorpus, EverySeedLocatesInsideTheImage) { Replay("locate", tvfuzz::RunLocateInput, 14); }

TEST(LocateCorpus, EverySerialNumberSeedWritesSafely) { Replay("sn", tvfuzz::RunSerialInput, 7); }

}  // namespace
