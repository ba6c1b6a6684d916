// The bench object a process works on.
#include <gtest/gtest.h>

#include "support/fixtures.h"

#include <sim/bench.h>

namespace {

// A caller (the scheduler's thread, a request in flight) may hold the bench
// while another switches to a new one, or while the process exits.
TEST(Bench, AHeldBenchOutlivesASwitch) {
  tvtest::FreshBench first;
  const sim::Bench& held = sim::Bench::Current();
  {
    tvtest::FreshBench second;
    EXPECT_EQ(sim::Bench::Current().Folder(), std::filesystem::absolute(second.Folder()));
    EXPECT_EQ(held.Folder(), std::filesystem::absolute(first.Folder()));
  }
  EXPECT_EQ(held.Folder(), sim::Bench::Current().Folder());
}

}  // namespace
