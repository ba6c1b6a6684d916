// libFuzzer target: the console's command line, from argv to the operation.
#include <win/console.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fuzz/cmdline_input.h"

namespace {
CString g_strResultDir;
std::filesystem::path g_dir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  win::console::SetSink([](std::string_view) {});
  // A line without -f records its fail in Result.txt, and a file open uses the
  // bench's table: keep both out of the tree and off the user's default bench.
  g_dir = std::filesystem::temp_directory_path() / ("tv-cmdline-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(g_dir);
  ::setenv("ZEL_BENCH", (g_dir / "bench").c_str(), 1);
  g_strResultDir = win::AnsiToWide(g_dir.string()).c_str();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tvfuzz::RunCommandLineInput(data, size, g_strResultDir);
  return 0;
}
