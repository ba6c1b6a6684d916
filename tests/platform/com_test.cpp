// COM start and stop on a thread, as Windows documents them.
#include <gtest/gtest.h>
#include <win/com.h>

#include <thread>

namespace {

// These tests check that COM initialisation is counted per thread. S_OK and S_FALSE both add one,
// so each needs its own CoUninitialize.
TEST(Com, FirstCoInitializeOfAThreadIsSOkLaterOnesSFalseAndEachPairsWithCoUninitialize) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(platform::ComInitCount(), 2);
  std::thread([] { EXPECT_EQ(platform::ComInitCount(), 0); }).join();
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(platform::ComInitCount(), 0);
}

// CoInitialize asks for a single-threaded apartment. The refused call adds nothing to the count,
// so one CoUninitialize is enough.
TEST(Com, AnotherThreadingModelOnAnInitialisedThreadIsRpcEChangedMode) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
  CoUninitialize();
  EXPECT_EQ(platform::ComInitCount(), 0);
}

}  // namespace
