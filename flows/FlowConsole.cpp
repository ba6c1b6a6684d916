#include "flows/FlowConsole.h"

#include <cstring>

#include "config/FileUtil.h"
#include "flows/FlowStatus.h"
#include "flows/SpiFlash.h"

namespace {

constexpr BYTE kPairedICTypes[] = {8, 9};

bool Paired(BYTE b) { return b == kPairedICTypes[0] || b == kPairedICTypes[1]; }

}  // namespace

int PassWith(INT32 nStatus) {
  PostToMainWnd(WM_MP_PROGRESS, 100, 0);
  PostToMainWnd(WM_MP_PASS, static_cast<WPARAM>(nStatus), 0);
  return 1;
}

int RefuseWith(const CTraceLog& trace, INT32 nStatus, const wchar_t* pszText) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(nStatus), 0);
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", pszText);
  return 0;
}

bool ICTypeFits(BYTE byFirmware, BYTE byIni, bool bPaired) {
  return byFirmware == byIni || (bPaired && Paired(byFirmware) && Paired(byIni));
}

bool LoadFirmwareFile(CEepromConfigInfo& flow, const CTraceLog& trace, const CString& strPath, bool bPaired) {
  flow.m_strFwPath = strPath;
  if (!flow.LoadFileData()) return RefuseWith(trace, consoleid::kLoadFail, L"Load File Data Fail!\n");
  if (!flow.ParseFileData()) return RefuseWith(trace, consoleid::kParseFail, L"Parse FW File Fail!\n");
  if (!ICTypeFits(flow.m_byFwICType, CurrentICType(), bPaired))
    return RefuseWith(trace, consoleid::kNotThisDevice, L"Firmware is not for this device\n");
  return true;
}

int VerifyFile(CEepromConfigInfo& flow, const CTraceLog& trace, const CString& strPath,
               const std::function<int()>& read) {
  flow.m_strFwPath = strPath;
  if (!flow.LoadFileData()) return RefuseWith(trace, consoleid::kLoadFail, L"Load File Data Fail!\n");
  g_dwRomSize = flow.GetFileImageSize();
  if (read() != 1) return 0;
  const DWORD len = flow.GetFileImageSize();
  if (flow.GetReadBackSize() >= len && std::memcmp(flow.m_vecFileImage.data(), flow.m_vecReadBack.data(), len) == 0)
    return 1;
  g_nLastStatus = spiid::kCompareFail;
  return 0;
}

int ReadToFile(CEepromConfigInfo& flow, const CString& strPath, const std::function<int()>& read, FileWriter write) {
  if (read() != 1) return 0;
  if (CreateDirectories(strPath) && write(strPath, flow.m_vecReadBack.data(), flow.GetReadBackSize()) == 1) return 1;
  g_nLastStatus = consoleid::kWriteFileFail;
  return 0;
}
