// The class library's lock objects over the kernel objects.
#include <gtest/gtest.h>
#include <afx/afxmt.h>

#include <thread>

namespace {

// Each test puts a lock object on a CMutex, CEvent or CCriticalSection and compares what
// CSingleLock reports with what the kernel calls see. Where ownership matters, a short-lived
// second thread does the probing and is joined before its result is read.
TEST(AfxSync, ASingleLockGivesBackWhatItTookWhenItGoes) {
  CMutex mutex;
  {
    CSingleLock lock(&mutex, TRUE);
    EXPECT_TRUE(lock.IsLocked());
    BOOL freeElsewhere = TRUE;
    // A thread that owns a mutex can take it again, so a probe from this thread would succeed and
    // prove nothing.
    std::thread([&] { freeElsewhere = WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0; }).join();
    EXPECT_FALSE(freeElsewhere);
  }
  BOOL freeAfter = FALSE;
  std::thread([&] {
    freeAfter = WaitForSingleObject(mutex, 0) == WAIT_OBJECT_0;
    ReleaseMutex(mutex);
  }).join();
  EXPECT_TRUE(freeAfter);
}

TEST(AfxSync, AMutexWhoseOwnerEndedCountsAsTaken) {
  CMutex mutex;
  // The thread takes the mutex and ends without releasing it, which leaves it abandoned.
  std::thread([&] { WaitForSingleObject(mutex, 0); }).join();
  CSingleLock lock(&mutex);
  EXPECT_TRUE(lock.Lock(0)) << "WAIT_ABANDONED is a taken lock";
  EXPECT_TRUE(lock.Unlock());
  EXPECT_FALSE(lock.IsLocked());
}

TEST(AfxSync, ALockThatTimesOutIsNotHeldAndUnlockingItIsHarmless) {
  CEvent event;  // auto-reset, not signalled
  CSingleLock lock(&event);
  EXPECT_FALSE(lock.Lock(10));
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_TRUE(lock.Unlock());
  event.SetEvent();
  EXPECT_TRUE(lock.Lock(0));
  // The Lock(0) just before used up the one signal, so this second lock finds the event
  // unsignalled.
  EXPECT_FALSE(CSingleLock(&event).Lock(0)) << "an auto-reset event let one waiter through";
}

TEST(AfxSync, AManualResetEventStaysSetUntilReset) {
  CEvent event(FALSE, TRUE);
  event.SetEvent();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  event.ResetEvent();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(AfxSync, ACriticalSectionKeepsOutOtherThreadsAndLetsItsOwnerIn) {
  CCriticalSection cs;
  CSingleLock outer(&cs, TRUE);
  CSingleLock inner(&cs, TRUE);  // recursive for its owner
  EXPECT_TRUE(inner.IsLocked());
  BOOL entered = TRUE;
  std::thread([&] { entered = TryEnterCriticalSection(cs); }).join();
  EXPECT_FALSE(entered);
}

}  // namespace
