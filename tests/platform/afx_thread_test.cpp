// CWinThread and AfxBeginThread: a thread with its own message loop, made by
// run-time class or from a function; its queue exists before the creator
// gets the object back; thread messages reach its message map.
#include <gtest/gtest.h>
#include <afx/winapp.h>
#include <afx/wnd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Test threads write what they do to g_log through Note, and the tests compare that list once the
// thread has ended. g_destroyed counts destructor runs, which shows who deleted the thread object,
// and g_ranOn holds the id of the thread that ran the message handler. Several tests switch
// m_bAutoDelete off so that they can still read the handle, id and exit code afterwards; the
// others leave it on and must not touch the object once the thread may have ended.
std::mutex g_m;
std::vector<std::string> g_log;
std::atomic<int> g_destroyed{0};
std::atomic<DWORD> g_ranOn{0};

void Note(std::string s) {
  std::lock_guard lock(g_m);
  g_log.push_back(std::move(s));
}
std::vector<std::string> Log() {
  std::lock_guard lock(g_m);
  return g_log;
}

class CTestThread : public CWinThread {
  DECLARE_DYNCREATE(CTestThread)
 public:
  ~CTestThread() override { ++g_destroyed; }
  BOOL InitInstance() override {
    Note("init");
    return TRUE;
  }
  int ExitInstance() override {
    Note("exit");
    // The base result becomes the thread's exit code, so a WM_QUIT posted with 7 ends the thread
    // with code 7.
    return CWinThread::ExitInstance();
  }
  afx_msg void OnWork(WPARAM w, LPARAM l) {
    g_ranOn = GetCurrentThreadId();
    Note("work " + std::to_string(w) + " " + std::to_string(l));
  }
  DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNCREATE(CTestThread, CWinThread)
BEGIN_MESSAGE_MAP(CTestThread, CWinThread)
  ON_THREAD_MESSAGE(WM_USER + 5, &CTestThread::OnWork)
END_MESSAGE_MAP()

class CRefusingThread : public CTestThread {
  DECLARE_DYNCREATE(CRefusingThread)
 public:
  BOOL InitInstance() override {
    Note("refuse");
    return FALSE;
  }
  // Must not be reached when InitInstance returns FALSE; a "run" entry in the log would give it
  // away.
  int Run() override {
    Note("run");
    return 99;
  }
};
IMPLEMENT_DYNCREATE(CRefusingThread, CTestThread)

class WinThread : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard lock(g_m);
    g_log.clear();
    g_destroyed = 0;
  }
};

TEST_F(WinThread, AMessagePostedRightAfterCreationReachesTheThreadMessageMapOnTheNewThread) {
  CWinThread* t = AfxBeginThread(RUNTIME_CLASS(CTestThread));
  ASSERT_NE(t, nullptr);
  // The thread is already running, but it stays in its loop until WM_QUIT is posted below, so the
  // flag is set in time.
  t->m_bAutoDelete = FALSE;
  EXPECT_NE(t->m_hThread, nullptr);
  EXPECT_NE(t->m_nThreadID, 0u);
  EXPECT_TRUE(t->PostThreadMessage(WM_USER + 5, 1, 2)) << "the queue exists already";
  // Posted after the work message and taken in order, so "work 1 2" is logged before the loop
  // ends.
  EXPECT_TRUE(PostThreadMessageW(t->m_nThreadID, WM_QUIT, 7, 0));
  ASSERT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"init", "work 1 2", "exit"}));
  EXPECT_EQ(g_ranOn.load(), t->m_nThreadID);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t->m_hThread, &code));
  EXPECT_EQ(code, 7u) << "ExitInstance gives WM_QUIT's wParam";
  EXPECT_EQ(g_destroyed.load(), 0);
  // With auto-delete off the object is still alive here, as the zero count shows, and the test has
  // to free it.
  delete t;
}

TEST_F(WinThread, AnAutoDeleteThreadDeletesItsObjectWhenItEnds) {
  CWinThread* t = AfxBeginThread(RUNTIME_CLASS(CTestThread));
  ASSERT_NE(t, nullptr);
  t->PostThreadMessage(WM_QUIT, 0, 0);
  // The object may be gone at any moment after the quit message, so its handle can't be waited on.
  // The test polls the destructor count instead, for ten seconds at most.
  const ULONGLONG end = GetTickCount64() + 10000;
  while (g_destroyed.load() == 0 && GetTickCount64() < end) Sleep(1);
  EXPECT_EQ(g_destroyed.load(), 1);
  EXPECT_EQ(Log(), (std::vector<std::string>{"init", "exit"}));
}

TEST_F(WinThread, AnInitInstanceThatFailsEndsTheThreadThroughExitInstanceWithoutTheLoop) {
  CRefusingThread t;
  // The object lives on the stack, so the thread must not delete it.
  t.m_bAutoDelete = FALSE;
  ASSERT_TRUE(t.CreateThread());
  ASSERT_EQ(WaitForSingleObject(t.m_hThread, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(Log(), (std::vector<std::string>{"refuse", "exit"}));
}

UINT Worker(LPVOID p) {
  *static_cast<DWORD*>(p) = GetCurrentThreadId();
  // Becomes the exit code of the thread, read back as 5 below.
  return 5;
}

TEST_F(WinThread, TheFunctionFormRunsTheFunctionAndEndsWithItsResult) {
  DWORD ranOn = 0;
  // Kept by its creator: the object is made first and started after.
  CWinThread t(&Worker, &ranOn);
  t.m_bAutoDelete = FALSE;
  ASSERT_TRUE(t.CreateThread());
  ASSERT_EQ(WaitForSingleObject(t.m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t.m_hThread, &code);
  EXPECT_EQ(code, 5u);
  EXPECT_EQ(ranOn, t.m_nThreadID);
}

TEST_F(WinThread, AfxBeginThreadWithAFunctionGivesARunningThreadThatDeletesItselfAtTheEnd) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The returned object is only compared with null, since the thread may delete it at once. The
  // event passed as the parameter tells that the function ran.
  ASSERT_NE(AfxBeginThread(
                [](LPVOID p) -> UINT {
                  SetEvent(static_cast<HANDLE>(p));
                  return 0;
                },
                done),
            nullptr);
  EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  CloseHandle(done);
}

TEST_F(WinThread, AClassThatIsNotAThreadOrCannotBeMadeIsRefused) {
  EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CWnd)), nullptr);
  EXPECT_EQ(AfxBeginThread(RUNTIME_CLASS(CWinThread)), nullptr) << "not DYNCREATE";
}

TEST(WinApp, TheMainWindowOfTheApplicationIsTheMainWindowOfAThreadWithoutOne) {
  CWinApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  CWnd main;
  // Set on the application only. The thread below has no main window of its own, so AfxGetMainWnd
  // has to fall back to this one.
  app.m_pMainWnd = &main;
  CWnd* seen = nullptr;
  CWinThread t(
      [](LPVOID p) -> UINT {
        *static_cast<CWnd**>(p) = AfxGetMainWnd();
        return 0;
      },
      &seen);
  t.m_bAutoDelete = FALSE;
  ASSERT_TRUE(t.CreateThread());
  WaitForSingleObject(t.m_hThread, 10000);
  EXPECT_EQ(seen, &main);
  // main is declared after app and so destroyed before it; clearing the pointer keeps app from
  // holding a dead window.
  app.m_pMainWnd = nullptr;
}

}  // namespace
