// CM_Reenumerate_DevNode on the bench: what is due has arrived when it returns.
#include <gtest/gtest.h>

#include <win/cfgmgr.h>
#include <win/sync.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/fixtures.h"

#include <sim/scheduler.h>
#include <sim/usb_topology.h>

namespace {

TEST(CmReenumerate, ReturnsWhenTheDueArrivalsHaveRun) {
  tvtest::FreshBench bench;
  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  EXPECT_EQ(CM_Reenumerate_DevNode(root, 0x10), static_cast<CONFIGRET>(CR_INVALID_FLAG));
  EXPECT_EQ(CM_Reenumerate_DevNode(0xDEAD, 0), static_cast<CONFIGRET>(CR_INVALID_DEVNODE));

  // An arrival that takes a while to happen once it is due.
  std::atomic<bool> done{false};
  sim::Scheduler::Get().After(1, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    done = true;
  });
  Sleep(20);
  EXPECT_EQ(CM_Reenumerate_DevNode(root, CM_REENUMERATE_NORMAL), CR_SUCCESS);
  EXPECT_TRUE(done);
  // One not yet due is not waited for.
  sim::Scheduler::Get().After(60000, [] {});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CM_Reenumerate_DevNode(root, CM_REENUMERATE_SYNCHRONOUS), CR_SUCCESS);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
