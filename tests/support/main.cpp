// Every test binary starts on a bench of its own, never the user's default
// one, and headless.
#include <gtest/gtest.h>

#include <sim/proxy_driver.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  auto bench = std::filesystem::temp_directory_path() / ("tv-bench-" + std::to_string(getpid()));
  if (!std::getenv("ZEL_BENCH")) setenv("ZEL_BENCH", bench.c_str(), 1);
  // Headless, also for the programs the tests start; the window's own tests install it.
  setenv("ZEL_UI", "headless", 1);
  sim::ProxyDriver::Get().KeepEvents(true);  // tests assert on the driver's log
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(bench, ec);
  return rc;
}
