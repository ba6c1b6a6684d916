// CWinThread and AfxBeginThread. The creator waits until the new thread has
// its message queue, and the new thread waits until the creator has filled
// m_hThread and m_nThreadID, so both can be used from the first message on.
#include <afx/winthread.h>
#include <afx/wnd.h>

namespace {

thread_local CWinThread* t_thread = nullptr;

struct StartInfo {
  CWinThread* thread;
  HANDLE queued;  // set by the new thread once its queue exists
  HANDLE go;      // set by the creator once the object is filled in
};

}  // namespace

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  if (m_hThread) CloseHandle(m_hThread);
  if (t_thread == this) t_thread = nullptr;
}

DWORD CWinThread::ThreadEntry(LPVOID pParam) {
  auto* info = static_cast<StartInfo*>(pParam);
  CWinThread* self = info->thread;
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(info->queued);
  WaitForSingleObject(info->go, INFINITE);
  CloseHandle(info->queued);
  CloseHandle(info->go);
  delete info;

  t_thread = self;
  int code;
  if (self->m_pfnThreadProc) {
    code = static_cast<int>(self->m_pfnThreadProc(self->m_pThreadParams));
  } else if (!self->InitInstance()) {
    code = self->ExitInstance();
  } else {
    code = self->Run();
  }
  t_thread = nullptr;
  if (self->m_bAutoDelete) self->Delete();
  return static_cast<DWORD>(code);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT, LPSECURITY_ATTRIBUTES) {
  if (dwCreateFlags != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  auto* info = new StartInfo{this, CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD tid = 0;
  HANDLE h = ::CreateThread(nullptr, 0, &CWinThread::ThreadEntry, info, 0, &tid);
  if (!h) {
    CloseHandle(info->queued);
    CloseHandle(info->go);
    delete info;
    return FALSE;
  }
  WaitForSingleObject(info->queued, INFINITE);
  m_hThread = h;
  m_nThreadID = tid;
  SetEvent(info->go);  // the new thread owns info from here
  return TRUE;
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
  for (;;)
    if (!PumpMessage()) return ExitInstance();
}

BOOL CWinThread::PumpMessage() {
  if (GetMessageW(&m_msgCur, nullptr, 0, 0) <= 0) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    TranslateMessage(&m_msgCur);
    DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  if (!pMsg->hwnd) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(GetMessageMap(), pMsg->message, 0, 0);
    if (!e) return FALSE;
    e->pfn(this, pMsg->message, pMsg->wParam, pMsg->lParam);
    return TRUE;
  }
  // The window the message is for, then its parents, may take it first.
  for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
    CWnd* pWnd = CWnd::FromHandlePermanent(h);
    if (pWnd && pWnd->PreTranslateMessage(pMsg)) return TRUE;
  }
  return FALSE;
}

BOOL CWinThread::OnIdle(LONG) { return FALSE; }

int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

CWnd* CWinThread::GetMainWnd() { return m_pActiveWnd ? m_pActiveWnd : m_pMainWnd; }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
}

int CWinThread::GetThreadPriority() { return m_nPriority; }

BOOL CWinThread::SetThreadPriority(int nPriority) {
  m_nPriority = nPriority;
  return TRUE;
}

namespace {

CWinThread* Begin(CWinThread* thread, int nPriority, DWORD dwCreateFlags) {
  thread->SetThreadPriority(nPriority);
  if (!thread->CreateThread(dwCreateFlags)) {
    delete thread;
    return nullptr;
  }
  return thread;
}

}  // namespace

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES) {
  if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* thread = static_cast<CWinThread*>(pThreadClass->CreateObject());
  if (!thread) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Begin(thread, nPriority, dwCreateFlags);
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES) {
  if (!pfnThreadProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Begin(new CWinThread(pfnThreadProc, pParam), nPriority, dwCreateFlags);
}

CWinThread* AfxGetThread() { return t_thread; }

namespace platform::afx {
// The application object runs on the thread that calls AfxWinMain.
void SetCurrentThreadObject(CWinThread* thread) { t_thread = thread; }
}  // namespace platform::afx
