// The console fixture: the real program, one process per run, in a program
// folder of its own on a fresh bench.
#pragma once
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fixtures.h"

#include <platform/paths.h>
#include <win/text.h>

namespace fs = std::filesystem;

namespace tvtest::e2e {

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline fs::path BuildRoot() {
  if (const char* env = std::getenv("TV_TEST_BINARY_DIR"); env && *env) return env;
  return tvtest::TestBinaryDir().parent_path();
}

struct RunResult {
  int code = -1;
  std::string out;
};

// A program folder of its own (so Result.txt is this test's), a bench, a
// current folder, and the bench tool beside them.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path built = BuildRoot() / "app";
    ASSERT_TRUE(fs::exists(built / "tarvolin")) << built;
    prog_ = root_.Path() / "prog";
    cwd_ = root_.Path() / "cwd";
    bench_ = root_.Path() / "bench";
    fs::create_directories(prog_);
    fs::create_directories(cwd_);
    fs::copy_file(built / "tarvolin", prog_ / "tarvolin");
    fs::copy_file(built / "demo.qfw", prog_ / "demo.qfw");
    tool_ = built / "tarvolin-bench";
    trace_ = root_.Path() / "usb.jsonl";
  }

  std::string Env() const {
    return "ZEL_BENCH='" + bench_.string() + "' ZEL_CLOCK_SCALE=100 ZEL_USB_TRACE='" + trace_.string() + "' ";
  }
  RunResult Exec(const std::string& command) const {
    const fs::path out = root_.Path() / "out.txt";
    const std::string line = "cd '" + cwd_.string() + "' && " + Env() + command + " >'" + out.string() +
                             "' 2>&1 </dev/null";
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out)};
  }
  RunResult Tarvolin(const std::string& args) const { return Exec("'" + (prog_ / "tarvolin").string() + "' " + args); }
  void Tool(const std::string& args) const { ASSERT_EQ(Exec("'" + tool_.string() + "' " + args).code, 0) << args; }
  std::string Flash(size_t n = 65536) const {
    const fs::path dump = root_.Path() / "flash.bin";
    Tool("dump dev0 '" + dump.string() + "'");
    return ReadBytes(dump).substr(0, n);
  }
  std::string ResultTxt() const { return ReadBytes(prog_ / "Result.txt"); }
  // The prompt: the program folder as the program sees it, then ">".
  std::string Prompt() const { return win::WideToAnsi(platform::FromHostPath(prog_.string())) + ">"; }
  bool DeviceTouched() const { return fs::exists(trace_) && fs::file_size(trace_) > 0; }

  tvtest::TempDir root_;
  fs::path prog_, cwd_, bench_, tool_, trace_;
};

// The texts appear in this order in the output.
inline void ExpectInOrder(const std::string& out, const std::vector<std::string>& texts) {
  size_t at = 0;
  for (const std::string& t : texts) {
    const size_t found = out.find(t, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << t << "\n" << out;
    at = found + t.size();
  }
}

}  // namespace tvtest::e2e
