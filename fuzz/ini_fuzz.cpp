// libFuzzer target: CIniFile::LoadFromText on any text.
#include <cstddef>
#include <cstdint>
#include <win/console.h>

#include "fuzz/ini_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The "Failing on char" lines would flood the fuzzer's output.
  win::console::SetSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tvfuzz::RunIniInput(data, size);
  return 0;
}
