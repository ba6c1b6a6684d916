// Threads, critical sections, Sleep and the tick counts.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <win/sync.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using std::chrono::steady_clock;

// Exercises threads, mutex abandonment, critical sections and the clock through the Windows calls.
// Small thread functions hand their findings back through the exit code or a shared record, and
// the tests read those only after waiting for the thread to end. Waits that may block are limited
// to five seconds, so a broken thread fails the test and does not hang it. The timing tests set a
// clock scale and compare the tick count or the real clock around Sleep.
struct Gate {
  HANDLE go;
  DWORD seenId;
};

DWORD WaitAtTheGate(LPVOID p) {
  auto* g = static_cast<Gate*>(p);
  g->seenId = GetCurrentThreadId();
  // The wait's result is ignored, so the thread ends with 42 even when the gate never opens.
  WaitForSingleObject(g->go, 5000);
  return 42;
}

TEST(Thread, CreateThreadGivesTheThreadsIdAndAHandleSignalledWithItsExitCodeWhenItEnds) {
  // The event is manual-reset and starts unsignalled, which holds the thread in place until
  // SetEvent.
  Gate gate{CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitAtTheGate, &gate, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // This holds because the gate is still closed and the thread cannot have returned yet.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(gate.go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "stays signalled";
  // The thread has ended by now, so its write to the record is complete.
  EXPECT_EQ(gate.seenId, id);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(t);
  CloseHandle(gate.go);
}

// The parameter carries a small number in the pointer itself and is never dereferenced.
DWORD ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(p)); }

TEST(Thread, WaitAllOnThreadHandlesReturnsWhenEveryThreadHasEnded) {
  std::vector<HANDLE> threads;
  for (ULONG_PTR i = 1; i <= 4; ++i)
    threads.push_back(CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(i), 0, nullptr));
  // TRUE asks for all handles, so the wait does not return successfully when only the first thread
  // is done.
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, 5000), WAIT_OBJECT_0);
  for (DWORD i = 0; i < threads.size(); ++i) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, i + 1);
    CloseHandle(threads[i]);
  }
}

// Takes the mutex and returns without releasing it, which is what abandons it. The exit code is
// the result of the wait.
DWORD TakeAndEnd(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 0); }

TEST(Thread, WhenAThreadHandleIsSignalledTheMutexesTheThreadHeldAreAlreadyAbandoned) {
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // compile.
  for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L"TvThreadMutex"}) {
    SCOPED_TRACE(name ? "named" : "unnamed");
    HANDLE m = CreateMutexW(nullptr, FALSE, name);
    HANDLE t = CreateThread(nullptr, 0, TakeAndEnd, m, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    // Starts as a failure value, so a failed query below cannot pass for success.
    DWORD code = WAIT_FAILED;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, WAIT_OBJECT_0) << "the thread got the mutex";
    // An abandoned wait still makes this thread the owner, hence the release that follows.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    ReleaseMutex(m);
    CloseHandle(t);
    CloseHandle(m);
  }
}

TEST(Thread, GetExitCodeThreadOfABadHandleFailsWithErrorInvalidHandle) {
  // The handle is valid but belongs to an event, and that must count as invalid for a thread
  // query.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD code = 0;
  SetLastError(0);
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

TEST(Thread, ThreadIdsDifferBetweenThreadsAndTheProcessIdIsTheSameInEvery) {
  DWORD otherThread = 0, otherProcess = 0;
  std::thread([&] {
    otherThread = GetCurrentThreadId();
    otherProcess = GetCurrentProcessId();
  }).join();
  EXPECT_NE(otherThread, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  EXPECT_NE(GetCurrentProcessId(), 0u);
  EXPECT_EQ(otherProcess, GetCurrentProcessId());
}

TEST(CriticalSection, IsRecursiveForItsOwnerAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Tries from a new thread, because the owner's own try would succeed by recursion. A successful
  // try is undone at once, so the helper leaves the section as it found it.
  auto otherTry = [&] {
    BOOL got = TRUE;
    std::thread([&] {
      got = TryEnterCriticalSection(&cs);
      if (got) LeaveCriticalSection(&cs);
    }).join();
    return got;
  };
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherTry()) << "entered twice, left once";
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherTry());
  DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SerialisesThreadsUpdatingSharedData) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        EnterCriticalSection(&cs);
        // Read and write are separate steps; without the section two threads could read the same
        // value and lose an update. Four threads with 2000 rounds each must give 8000.
        counter = counter + 1;
        LeaveCriticalSection(&cs);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  DeleteCriticalSection(&cs);
}

TEST(Time, AFiveSecondSleepOnTheFastClockCostsUnderFiftyMillisecondsOfRealTime) {
  // At 200 times speed, 5000 ms of simulated sleep should cost about 25 ms of real time.
  platform::ScopedClockScale fast(200);
  auto real0 = steady_clock::now();
  ULONGLONG t0 = GetTickCount64();
  Sleep(5000);
  EXPECT_GE(GetTickCount64() - t0, 5000u);
  EXPECT_LT(steady_clock::now() - real0, std::chrono::milliseconds(50));
}

TEST(Time, InRealModeSleepTakesRealTime) {
  platform::ScopedClockScale real(1);
  auto real0 = steady_clock::now();
  Sleep(30);
  EXPECT_GE(steady_clock::now() - real0, std::chrono::milliseconds(30));
}

TEST(Time, GetTickCountIsTheLow32BitsOfGetTickCount64) {
  // The 32-bit count is read first, so the difference below cannot come out negative and turn into
  // a huge unsigned number.
  DWORD t32 = GetTickCount();
  ULONGLONG t64 = GetTickCount64();
  // Unsigned difference: right across the 49.7-day wrap too.
  EXPECT_LE(static_cast<DWORD>(t64) - t32, 1000u);
}

}  // namespace
