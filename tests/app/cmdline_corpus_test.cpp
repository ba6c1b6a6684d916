// Replays the command-line fuzz corpus in the normal suite (every seed keeps
// the invariants, a broken one aborts), and checks where a few seeds lead.
#include <gtest/gtest.h>
#include <win/console.h>
#include <win/text.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "fuzz/cmdline_input.h"
#include "support/fixtures.h"

namespace {

struct Expected {
  bool bConsole;
  char chOp;
  const wchar_t* pszFwPath;
  INT32 nFirstDevIndex;
};

TEST(CommandLineCorpus, EverySeedReachesTheOperationItNames) {
  const std::map<std::string, Expected> kNamed = {
      {"write", {true, 'W', L"demo.qfw", 0}},
      {"qfw", {true, 'W', L"demo.qfw", 0}},
      {"linux_path", {true, 'W', L"Z:\\home\\me\\fw\\demo.qfw", 0}},
      {"verify_d", {true, 'V', L"Z:\\fw\\a b.qfw", 2}},
      {"forcerestart", {false, CParseArg::kNoOp, L"", 0}},
      {"forcerestart_blank", {true, CParseArg::kNoOp, L"", 0}},
      {"dumpspi_bad_index", {true, 'Z', L"out.bin", -7}},
      {"too_many", {true, CParseArg::kNoOp, L"", 0}},
  };
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/corpus/cmdline";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  tvtest::TempDir results;
  const CString strResultDir = win::AnsiToWide(results.Path().string()).c_str();
  win::console::Capture quiet;
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const auto run = tvfuzz::RunCommandLineInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                                 strResultDir);
    ++seeds;
    const auto it = kNamed.find(name);
    if (it == kNamed.end()) continue;
    EXPECT_EQ(run.bConsole, it->second.bConsole);
    EXPECT_EQ(run.chOp, it->second.chOp);
    EXPECT_STREQ(run.strFwPath.GetString(), it->second.pszFwPath);
    EXPECT_EQ(run.nFirstDevIndex, it->second.nFirstDevIndex);
  }
  EXPECT_GE(seeds, 10);
}

}  // namespace
