// The wake-up thread: while the dialog is open it keeps a USB capture
// endpoint busy with short bursts (start, 50 ms, stop) until told to stop.
#pragma once
#include <afx/winthread.h>
#include <win/coreaudio.h>

#include <atomic>
#include <memory>

#define WM_WAKEUP_START 0x4B1

class CWakeUpThread : public CWinThread {
  DECLARE_DYNCREATE(CWakeUpThread)
 public:
  // The done event and the stop flag exist before the thread runs, so a stop
  // that comes first is neither lost nor waited for on nothing. The object
  // outlives its thread (no auto-delete): StopWakeUpThread joins, then deletes.
  CWakeUpThread();
  ~CWakeUpThread() override;

  BOOL InitInstance() override;
  int ExitInstance() override;

  afx_msg void OnStartCapture(WPARAM wParam, LPARAM lParam);
  // The first endpoint (active or unplugged capture) whose text has "USB" in any case.
  bool PickCaptureDevice(IMMDevice** DeviceToUse);
  // "friendly name (endpoint id)", at most 255 characters; null on failure.
  std::unique_ptr<WCHAR[]> GetEndpointFriendlyName(IMMDeviceCollection* DeviceCollection, UINT DeviceIndex);

  std::atomic<int> m_nStop{0};  // the dialog writes 1; read once per burst
  HANDLE m_hDone = nullptr;     // manual reset; set when OnStartCapture ends

 private:
  bool m_bComInit = false;
  DECLARE_MESSAGE_MAP()
};

extern CWakeUpThread* g_pWakeUpThread;

// The dialog's two entries. Start: when g_pWakeUpThread is null, start the
// thread and keep it there. Stop: stop flag, a wait for done of at most
// waitMs, WM_QUIT, a wait for the thread's end of at most waitMs; the object
// is deleted and g_pWakeUpThread cleared once the thread has ended. A thread
// that has not ended is left alone (nothing it uses is torn down): false.
void StartWakeUpThread();
bool StopWakeUpThread(DWORD waitMs = 3000);
