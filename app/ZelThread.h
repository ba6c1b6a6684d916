// CZelThread: the dialog front end's worker. Every device operation of the
// dialog runs here, one thread message at a time, so the dialog stays
// responsive while a flow erases, writes and verifies. It answers through the
// flow messages the flows post to the main window.
#pragma once
#include <afx/cstring.h>
#include <afx/winthread.h>

#include <atomic>

// The 8-byte firmware-version record, in the order of the image's version
// bytes.
struct ZvCodeVersion {
  BYTE CodeType;
  BYTE PID;
  BYTE ProjVer;
  BYTE CusID;
  BYTE LibVer[2];
  BYTE CusVer[2];
};
static_assert(sizeof(ZvCodeVersion) == 8);

// The record of six version words (the unpacked form the identity keeps).
ZvCodeVersion PackCodeVersion(const WORD wWords[6]);

// What the download reads of the main dialog that posted it (the wParam of
// WM_THREAD_DOWNLOAD). The dialog writes its loop count only in Start, which
// runs before the post or after the worker's next press.
class CDownloadCaller {
 public:
  virtual ~CDownloadCaller() = default;
  // The dialog window: the Start button (1003) is its child and the next
  // press goes to it.
  virtual HWND GetCallerHwnd() const = 0;
  virtual BOOL IsLoopTest() const = 0;
  virtual int GetLoopsLeft() const = 0;
};

// A window of an internal production front end that asks for the tool
// download and erase (none exists in this program).
class IToolCaller {
 public:
  struct Image {
    const BYTE* pData = nullptr;
    DWORD dwSize = 0;
  };
  virtual ~IToolCaller() = default;
  virtual HWND GetToolHwnd() const = 0;
  virtual BOOL IsTwoImages() const = 0;
  virtual Image GetSingleImage() const = 0;
  virtual Image GetImage(int nWhich) const = 0;  // 1 or 2
  virtual ZvCodeVersion GetExpectedVersion(int nWhich) const = 0;
  virtual void SetBusy(BOOL bBusy) = 0;
  virtual void SetTimeStamp(DWORD dwTicks) = 0;
  virtual int GetLoopsLeft() const = 0;
  // The optional files of the single-image OTP download, 1 or 2: its path
  // when its flag is set, else empty.
  virtual CString GetOptionalPath(int nWhich) const = 0;
};

// The other front ends' windows: none in this program, so both stay null.
class COtherFrontEnd {
 public:
  virtual ~COtherFrontEnd() = default;
  virtual HWND GetOtherHwnd() const = 0;
  // Selects entry nIndex of its IC-type combo box and returns its text.
  virtual CString SelectICType(int nIndex) = 0;
  std::atomic<int> m_nDownloadCount{0};
};

extern CWinThread* g_pWorkerThread;
extern COtherFrontEnd* g_pOtherDlg1;
extern COtherFrontEnd* g_pOtherDlg2;

class CZelThread : public CWinThread {
  DECLARE_DYNCREATE(CZelThread)
 public:
  CZelThread() = default;

  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Every post to the worker goes through here: it counts the work until
  // its handler has returned, so Start can wait for an idle worker.
  BOOL PostWork(UINT nMsg, WPARAM wParam, LPARAM lParam);
  // Posted work whose handler has not returned yet.
  LONG PendingWork() const { return m_nPendingWork.load(); }

  virtual void OnClearStatus(WPARAM wParam, LPARAM lParam);
  virtual void OnGetDeviceInfo(WPARAM wParam, LPARAM lParam);
  virtual void OnDownload(WPARAM wParam, LPARAM lParam);
  virtual void OnMatchFirmwareICType(WPARAM wParam, LPARAM lParam);
  virtual void OnCheckFirmware(WPARAM wParam, LPARAM lParam);
  virtual void OnUpdate(WPARAM wParam, LPARAM lParam);
  virtual void OnRead(WPARAM wParam, LPARAM lParam);
  virtual void OnErase(WPARAM wParam, LPARAM lParam);
  virtual void OnReserved1(WPARAM, LPARAM) {}
  virtual void OnInitThread() {}
  virtual void OnInternalToolDownload(WPARAM wParam, LPARAM lParam);
  virtual void OnInternalToolErase(WPARAM wParam, LPARAM lParam);
  virtual int ZvCodeVersion_Compare(ZvCodeVersion v1, ZvCodeVersion v2);
  virtual void OnSearchDevice(WPARAM wParam, LPARAM lParam);
  virtual void OnDeviceListAfterReset(WPARAM wParam, LPARAM lParam);
  virtual void OnReserved2(WPARAM, LPARAM) {}
  virtual void OnGetFWVersion(WPARAM wParam, LPARAM lParam);
  virtual void OnCloseDevice(WPARAM wParam, LPARAM lParam);
  virtual void OnOpenDevice(WPARAM wParam, LPARAM lParam);
  virtual void OnDetectICType(WPARAM wParam, LPARAM lParam);

  // The header of the image (tag 0xA5) at the current IC-type INI's
  // "ConfigAddress", else at its start; null without one. Keeps its chip
  // byte and memory kind (0xFF without a header).
  const BYTE* ParseFirmwareHeader(const BYTE* pData, DWORD dwSize);

  IToolCaller* m_pToolCaller = nullptr;
  CDownloadCaller* m_pDownloadCaller = nullptr;
  int m_nLastResult = 0;
  BYTE m_byHeaderChip = 0xFF;
  BYTE m_byHeaderMemoryKind = 0xFF;
  int m_nSavedDevHandle = 0;

 private:
  // The tool download of two images, and the end of both tool operations.
  int ToolTwoImages(IToolCaller& caller);
  void ToolEnd(IToolCaller& caller, int nResult, UINT nNextCommand, bool bClearStatus);

  std::atomic<LONG> m_nPendingWork{0};

  DECLARE_MESSAGE_MAP()
};

// The local time as "%Y/%m/%d %H:%M:%S".
CString GetTimeString();
