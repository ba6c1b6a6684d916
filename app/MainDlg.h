// CDornell_Ombrix_ZvproxyDlg: the operator's main dialog (template 146). It
// shows the chosen device and the image's version, starts a download on the
// worker thread with Start, shows the flows' progress, status and verdict,
// records the verdict in Result.txt and burn_result.txt, and runs the loop
// test. The flows reach it through the front-end surface; the worker reads
// its loop members as the download caller.
#pragma once
#include <afx/afxmt.h>
#include <afx/dialog.h>
#include <afx/file.h>

#include <atomic>

#include "app/DeviceChange.h"
#include "app/ZelThread.h"
#include "flows/FrontEnd.h"

class CDornell_Ombrix_ZvproxyDlg : public CDialog, public CMainDlgSurface, public CDownloadCaller {
 public:
  enum { IDD = 146 };
  explicit CDornell_Ombrix_ZvproxyDlg(CWnd* pParent = nullptr);
  ~CDornell_Ombrix_ZvproxyDlg() override;

  // The front-end surface.
  HWND GetMainHwnd() const override { return m_hWnd; }
  HWND GetDeviceListHwnd() const override { return m_comboDevice.m_hWnd; }
  CString GetDeviceText() const override;
  void SetDeviceText(const CString& strText) override;
  void GetHubLocation(DWORD& dwPort, DWORD& dwHub) const override;
  void SetHubLocation(DWORD dwPort, DWORD dwHub) override;
  HANDLE GetListEvent() const override { return m_hListEvent; }
  void SetResultText(const CString& strText) override;

  // The download caller.
  HWND GetCallerHwnd() const override { return m_hWnd; }
  BOOL IsLoopTest() const override { return m_bLoopTest; }
  int GetLoopsLeft() const override { return m_nLoopsLeft; }

  BOOL OnInitDialog() override;
  void SetRunState(int nError, int nBusy);
  // Posts to the worker when there is one; false when it is gone.
  BOOL PostToWorker(UINT nMsg, WPARAM wParam, LPARAM lParam);
  void OpenResultFile();
  void WriteBurnResult(int bPass);
  // After the dialog ended: waits (bounded) for the worker thread it
  // started, whose object deletes itself; false at the time-out.
  bool WaitForWorkerEnd(DWORD dwTimeoutMs);

  // Bound by data exchange.
  CString m_strPathText;
  CString m_strFwText = L"N/A";
  CString m_strResultText = L"N/A";
  CString m_strStatusText;
  CString m_strChipInfoText;
  int m_nLoopsLeft = 1;
  CString m_strLoopText = L"Left : 0";
  CString m_strSNText;
  CString m_strLabelText = L"Camera IC:";
  CProgressCtrl m_progress;
  CComboBox m_comboDevice;

  HICON m_hIcon = nullptr;
  CFont m_fontResult;
  int m_bVidPidOk = 1;
  BOOL m_bLoopTest = FALSE;
  int m_bDeviceReady = 0;
  int m_nErrorState = 0;
  int m_bBusy = 0;
  int m_bGetVersion = 0;
  int m_nAutoRun = 0;
  int m_nResultFileMode = 0;
  int m_nLogType = 0;
  CStdioFile m_fileResult;
  CString m_strResultFolder;  // Result.txt's: the program folder
  int m_nLastResult = 0;  // 0 none, 1 pass, 2 fail
  CString m_strLastError = L"N/A";
  HANDLE m_hListEvent = nullptr;
  CDeviceNotifications m_deviceNotify;  // the audio and video interface registrations
  HANDLE m_hWorkerJoin = nullptr;
  // Start waits for the worker's posted work before it replaces the flow.
  bool m_bStartPending = false;
  // The close request was made: a second one does nothing.
  bool m_bQuitRequested = false;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void OnOK() override;
  void OnCancel() override;

  afx_msg void OnBnClickedButtonStart();
  afx_msg void OnBnClickedButtonGetVersion();
  afx_msg void OnCbnSelchangeComboDevice();
  afx_msg void OnBnClickedOkCancel();
  afx_msg void OnCommandReserved() {}
  afx_msg void OnDeviceRemovedCommand() {}
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
  afx_msg void OnDestroy();
  afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg LRESULT OnClearStatus(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnThreadExit(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnDeviceInfo(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnDownloadPass(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnDownloadFail(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnErrorBox(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnUpdateProgress(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnUpdateStatus(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnFirmwareChecked(WPARAM wParam, LPARAM lParam);

 private:
  // Whether the worker still has posted work; then Start (or the list pick,
  // or Get Version) runs again from a timer once it is idle.
  bool WorkerBusy(UINT nRetryCommand);
  // The version check of Start: true to go on.
  bool VersionAllowsUpdate();
  void StartDownload();
  // Posts the quit to the worker and forgets it (close, AutoRun 2).
  void ReleaseWorker();
  void WriteResultVerdict(bool bPass);
  void CloseAndSearch(WPARAM wSearchArg);

  // The texts the worker and the flows write from their thread.
  mutable CCriticalSection m_csText;
  CString m_strDeviceText;
  DWORD m_dwHubPort = 0;
  DWORD m_dwHubLocation = 0;
  UINT m_nRetryCommand = 0;
  BOOL m_bFirmwareChecked = FALSE;

  DECLARE_MESSAGE_MAP()
};
