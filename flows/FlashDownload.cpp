// The SPI-flash download of Start: the serial number into the image, the
// device's own data kept, the ROM code, the write cycle, the countdown, the
// PASS and the refresh of the device's texts.
#include <win/console.h>

#include "device/ZvCamApi.h"
#include "flows/FlashInfo.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

namespace {

constexpr INT32 kDownloadPass = 41755;

}  // namespace

// The device refuses an address past the end of its flash: an image it
// cannot hold is refused before the ROM code and the erase, the device left
// as it was. One that reads nothing at all is a failed read, not a small one.
bool CFlashInfo::FFU_ImageFits(const CTraceLog& trace) {
  const DWORD dwLen = GetFileImageSize();
  if (dwLen == 0) return true;
  const BYTE ic = CurrentICType();
  BYTE byOne = 0;
  if (MP_SPIRead(SpiDeviceAddress(ic, dwLen - 1, dwLen), 1, &byOne) == 1) return true;
  const bool bReads = MP_SPIRead(SpiDeviceAddress(ic, 0, dwLen), 1, &byOne) == 1;
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", bReads ? L"Code Exceed Max Length\n" : L"Read Flash Code Fail\n");
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(bReads ? spiid::kCodeTooLong : spiid::kReadFail), 0);
  return false;
}

int CFlashInfo::FFU_Download() {
  CTraceLog trace(L"CFlashInfo::FFU_Download", 0, TRACE_CAT_FLOW);
  WORD vid = 0, pid = 0, rev = 0;
  ZvCam_GetVidPid(m_dwDevHandle, &vid, &pid, &rev);
  WinPrintf(L"Start Download VID is %04x PID is %04x RevID is %04x", vid, pid, rev);

  INT32 status = kDownloadPass;
  if (!PreActionForOmbrix(status)) {
    PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
    return 0;
  }
  ZvCam_GetVidPid(m_dwDevHandle, &vid, &pid, &rev);

  int result = 0;
  // IC types 23 and 26 are programmed in the mode the device is in.
  const BYTE ic = CurrentICType();
  const bool ready = FFU_CopyConfigRecord(vid, pid) && FFU_KeepBlock(vid, pid) && FFU_ImageFits(trace) &&
                     (IsOffsetICType(ic) || MP_OpenRomDevice());
  if (ready) {
    result = FF_Update(m_vecFileImage.data(), GetFileImageSize());
    DownloadCountDown(result);
    if (result == 1) {
      ZvCam_GetVidPidManufacturer(m_dwDevHandle, &m_wDevVid, &m_wDevPid, &m_wDevRev, &m_strSN);
      PostToMainWnd(WM_MP_PROGRESS, 100, 0);
      PostToMainWnd(WM_MP_PASS, kDownloadPass, 0);
    }
  }

  ZvCam_GetVidPid(m_dwDevHandle, &vid, &pid, &rev);
  WinPrintf(L"After Download VID is %04x PID is %04x RevID is %04x", vid, pid, rev);
  if (!g_bCmdLineMode) RefreshDeviceStatus();
  return result;
}
