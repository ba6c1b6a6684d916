// CWinThread: a thread with a message loop whose thread messages go to the
// object's message map (ON_THREAD_MESSAGE), and AfxBeginThread, which starts
// one from a run-time class or a function. The new thread has its message
// queue before AfxBeginThread returns, so a message posted right after
// creation is not lost.
#pragma once
#include <afx/cmdtarget.h>
#include <win/sync.h>

class CWnd;

using AFX_THREADPROC = UINT (*)(LPVOID pParam);

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  ~CWinThread() override;

  // Starts the thread (flags other than 0 are not offered); the object's
  // m_hThread and m_nThreadID are set when it returns TRUE.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

  virtual BOOL InitInstance();
  // The message loop: until WM_QUIT, then ExitInstance's result.
  virtual int Run();
  // Thread messages go to the message map; TRUE when the message was used.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual BOOL PumpMessage();
  virtual BOOL OnIdle(LONG lCount);
  // The thread's exit code: WM_QUIT's wParam.
  virtual int ExitInstance();
  virtual CWnd* GetMainWnd();
  // Deletes the object when m_bAutoDelete is set (after the thread's end).
  virtual void Delete();

  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam);
  int GetThreadPriority();
  BOOL SetThreadPriority(int nPriority);
  operator HANDLE() const { return m_hThread; }

  CWnd* m_pMainWnd = nullptr;
  CWnd* m_pActiveWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;

 protected:
  // The message the loop took last (ExitInstance reads WM_QUIT's code from it).
  MSG m_msgCur{};
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  int m_nPriority = THREAD_PRIORITY_NORMAL;

 private:
  static DWORD ThreadEntry(LPVOID pParam);
};

// nPriority, nStackSize and lpSecurityAttrs are kept, not applied; a
// dwCreateFlags other than 0 fails (null). The class must be DYNCREATE.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL, UINT nStackSize = 0,
                           DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// The calling thread's object (the application's on the main thread), null for other threads.
CWinThread* AfxGetThread();
