// The SPI-flash flow's own slots: read, erase and update of the worker's
// tool handlers, and the console operations on a file.
#include <cstring>

#include "config/FileUtil.h"
#include "flows/FlashInfo.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

namespace {

constexpr INT32 kReadPass = 41751;
constexpr INT32 kErasePass = 41752;
constexpr INT32 kUpdatePass = 41753;
constexpr INT32 kLoadFail = 41530;
constexpr INT32 kParseFail = 41531;
constexpr INT32 kNotThisDevice = 41715;
constexpr INT32 kWriteFileFail = 41938;
constexpr BYTE kPairedICTypes[] = {8, 9};

int Pass(INT32 status) {
  PostToMainWnd(WM_MP_PROGRESS, 100, 0);
  PostToMainWnd(WM_MP_PASS, static_cast<WPARAM>(status), 0);
  return 1;
}

int Refuse(const CTraceLog& trace, INT32 status, const wchar_t* text) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", text);
  return 0;
}

// Equal, or 8 and 9 in either order.
bool ICTypeFits(BYTE byFirmware, BYTE byIni) {
  if (byFirmware == byIni) return true;
  const bool firmwarePaired = byFirmware == kPairedICTypes[0] || byFirmware == kPairedICTypes[1];
  const bool iniPaired = byIni == kPairedICTypes[0] || byIni == kPairedICTypes[1];
  return firmwarePaired && iniPaired;
}

// The file's image, parsed and meant for this device; false: refused and posted.
bool LoadFirmwareFile(CFlashInfo& flow, const CTraceLog& trace, const CString& strPath) {
  flow.m_strFwPath = strPath;
  if (!flow.LoadFileData()) return Refuse(trace, kLoadFail, L"Load File Data Fail!\n");
  if (!flow.ParseFileData()) return Refuse(trace, kParseFail, L"Parse FW File Fail!\n");
  if (!ICTypeFits(flow.m_byFwICType, CurrentICType()))
    return Refuse(trace, kNotThisDevice, L"Firmware is not for this device\n");
  return true;
}

}  // namespace

int CSPIFlashInfo_USB::Read() {
  const int r = FF_Read();
  if (r != 1) return r;
  if (!g_bCmdLineMode) SaveReadBuffer();
  return Pass(kReadPass);
}

int CSPIFlashInfo_USB::Erase() {
  if (!MP_OpenRomDevice()) return 0;
  const int r = FF_Erase();
  return r == 1 ? Pass(kErasePass) : r;
}

int CSPIFlashInfo_USB::Update() {
  if (!MP_OpenRomDevice()) return 0;
  const int r = FF_Update(m_vecBuiltinImage.data(), GetBuiltinImageSize());
  return r == 1 ? Pass(kUpdatePass) : r;
}

int CSPIFlashInfo_USB::EraseEx(int nResetFlag) {
  SetResetToNewCode(nResetFlag != 0);
  return Erase();
}

int CFlashInfo::FFU_Silence_WriteBin(const CString& strPath) {
  CTraceLog trace(L"CFlashInfo::FFU_Silence_WriteBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath) ? FFU_Download() : 0;
}

// The serial number written is the record's own (the pre-action's).
int CFlashInfo::FFU_Silence_WriteSNBin(const CString& strPath, const CString&) {
  CTraceLog trace(L"CFlashInfo::FFU_Silence_WriteSNBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath) ? FFU_Download() : 0;
}

// The read posts its PASS before the compare; a difference is left in
// g_nLastStatus without a message.
int CFlashInfo::FFU_Silence_VerifyBin(const CString& strPath) {
  CTraceLog trace(L"CFlashInfo::FFU_Silence_VerifyBin", 0, TRACE_CAT_FLOW);
  m_strFwPath = strPath;
  if (!LoadFileData()) return Refuse(trace, kLoadFail, L"Load File Data Fail!\n");
  g_dwRomSize = GetFileImageSize();
  if (FF_Read() != 1) return 0;
  if (!g_bCmdLineMode) SaveReadBuffer();
  Pass(kReadPass);
  if (GetReadBackSize() >= GetFileImageSize() &&
      std::memcmp(m_vecFileImage.data(), m_vecReadBack.data(), GetFileImageSize()) == 0)
    return 1;
  g_nLastStatus = spiid::kCompareFail;
  return 0;
}

// A dump whose file was not written is no dump: 0, with its own status.
int CFlashInfo::FFU_ReadToFile(const CString& strPath, int (*write)(const CString&, const BYTE*, DWORD)) {
  if (FF_Read() != 1) return 0;
  if (!g_bCmdLineMode) SaveReadBuffer();
  Pass(kReadPass);
  if (CreateDirectories(strPath) && write(strPath, m_vecReadBack.data(), GetReadBackSize()) == 1) return 1;
  g_nLastStatus = kWriteFileFail;
  return 0;
}

int CFlashInfo::FFU_Silence_ReadBin(const CString& strPath) { return FFU_ReadToFile(strPath, &WriteBinaryFile); }
int CFlashInfo::FFU_Silence_ReadHex(const CString& strPath) { return FFU_ReadToFile(strPath, &WriteHexDumpFile); }
