// libFuzzer target: the block locator, the collects and the simulated OTP image.
#include <win/console.h>

#include "fuzz/block_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  win::console::SetSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tvfuzz::RunLocateInput(data, size);
  return 0;
}
