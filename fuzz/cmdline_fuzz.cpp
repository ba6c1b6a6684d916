// libFuzzer target: the console's command line, from argv to the operation.
#include <win/console.h>

#include <unistd.h>

#include <filesystem>

#include "fuzz/cmdline_input.h"

namespace {
CString g_strResultDir;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  win::console::SetSink([](std::string_view) {});
  // A line without -f records its fail in Result.txt: keep it out of the tree.
  const auto dir = std::filesystem::temp_directory_path() / ("tv-cmdline-fuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  g_strResultDir = win::AnsiToWide(dir.string()).c_str();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tvfuzz::RunCommandLineInput(data, size, g_strResultDir);
  return 0;
}
