// The console mode's preparation: open the device, load the firmware file
// (or the device's built-in image), and find the IC-type entry whose
// configuration block fits it, which selects the flow object's class.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/BuiltinImage.h"
#include "app/ICTypeFit.h"
#include "app/ParseArg.h"
#include "config/ConfigLocate.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevIdentifyKey.h"
#include "flows/DevListSteps.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/MpFlow.h"
#include "flows/TraceLog.h"

namespace {

constexpr int kOpenTries = 3;
constexpr INT32 kStatusParseFail = 41531;
constexpr DWORD kMinBuiltinImage = 65536;
constexpr int kOtpMemoryType = 6;
// The file load's outcomes besides "failed": from disk, or the built-in image.
constexpr int kLoadFailed = -1;
constexpr int kLoadedBuiltin = 0;
constexpr int kLoadedFromDisk = 1;

// The fallback without a list text, and the board's letter read only with
// an open handle.
CString DeviceImageKey(const CDevFlow& flow) {
  CString strVidPidKey;
  strVidPidKey.Format(L"FFU_%04X_%04X", flow.m_wDevVid, flow.m_wDevPid);
  return BuiltinImageKey(flow.m_strDevText[kDevTextVidPidRev], strVidPidKey, [&flow]() -> BYTE {
    BYTE bySelect = 0;
    if (flow.m_dwDevHandle && !ZvCam_ReadMem(flow.m_dwDevHandle, kRegBoardSelect, 1, &bySelect, flow.m_dwLibFlags))
      bySelect = 0;
    return bySelect;
  });
}

}  // namespace

int CParseArg::OpenDevice() {
  if (!g_pDevFlow) {
    g_nLastStatus = kStatusNotSupport;
    return 0;
  }
  if (GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key)) return g_pDevFlow->DEV_OpenDeviceByVIDPID();
  // Three indexes from the given one; any outside the device list's range is
  // a failed try, never a wrapped or negative index.
  for (int k = 0; k < kOpenTries; ++k) {
    const std::int64_t nIndex = static_cast<std::int64_t>(m_nFirstDevIndex) + k;
    if (nIndex < 0 || nIndex > INT32_MAX) continue;
    if (g_pDevFlow->DEV_OpenDeviceByICIni(static_cast<int>(nIndex))) return 1;
  }
  return 0;
}

int CParseArg::LoadImageOrBuiltin() {
  CDevFlow& flow = *g_pDevFlow;
  flow.m_strFwPath = m_strFwPath;
  if (flow.LoadFileData()) return kLoadedFromDisk;

  LoadBuiltinImageAsFile(flow, DeviceImageKey(flow));
  if (flow.GetFileImageSize() >= kMinBuiltinImage) return kLoadedBuiltin;
  Refuse(devsteps::kStatusLoadFileFail, L"Load File Data Fail!\n");
  return kLoadFailed;
}

void CParseArg::Refuse(INT32 nStatus, LPCWSTR pszText) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(nStatus), 0);
  CTraceLog trace(L"CParseArg::LoadICTypeIni", 0, TRACE_CAT_UI);
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", pszText);
  PrintMessage(CString(pszText));
}

// 1 when an entry fitted (and the flow object is the one for its memory
// type), 0 when the fitting entry's memory type has no flow or the image's
// block could not be parsed, -1 when none fits.
int CParseArg::FitICType() {
  switch (FitICTypeOfImage()) {
    case ICTypeFit::kFitted:
      return 1;
    case ICTypeFit::kNoFlow:
      return 0;
    case ICTypeFit::kUnparsed:
      // A block that carries the tag but whose records cannot be read is a
      // corrupt image, not an unknown one: no operation may run on it.
      Refuse(kStatusParseFail, L"Parse FW File Fail!\n");
      return 0;
    case ICTypeFit::kNone:
      break;
  }
  return -1;
}

int CParseArg::LoadICTypeIni() {
  if (!OpenDevice()) return 0;
  if (m_chOp == 'D' || m_chOp == 'E' || m_chOp == 'Z') return 1;
  if (m_chOp == 'Y') {
    g_nMemoryType = kOtpMemoryType;
    return RecreateFlowKeepingDevice() ? 1 : 0;
  }
  const int nLoad = LoadImageOrBuiltin();
  if (nLoad == kLoadFailed) return 0;
  const int nFit = FitICType();
  return nFit >= 0 ? nFit : nLoad;
}

int CParseArg::GetICInfo() {
  OpenResultFile();
  if (!LoadICTypeIni() || !g_pDevFlow) {
    if (!CloseResultFile(L"fail")) ReportUnrecorded(ResultFilePath());
    m_nVerdict = 0;
    PrintMessage(CString(L"Get IC Info Fail\n"));
    PrintPrompt();
    return 0;
  }
  g_pDevFlow->DEV_GetDeviceInfo();
  return 1;
}
