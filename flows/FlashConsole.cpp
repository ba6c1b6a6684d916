// The SPI-flash flow's own slots: read, erase and update of the worker's
// tool handlers, and the console operations on a file.
#include <cstring>

#include "config/FileUtil.h"
#include "flows/FlashInfo.h"
#include "flows/FlowConsole.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

namespace {

constexpr INT32 kReadPass = 41751;
constexpr INT32 kErasePass = 41752;
constexpr INT32 kUpdatePass = 41753;

}  // namespace

int CSPIFlashInfo_USB::Read() { return FFU_ReadSpiFlash(); }

int CSPIFlashInfo_USB::Erase() {
  if (!MP_OpenRomDevice()) return 0;
  const int r = FF_Erase();
  return r == 1 ? PassWith(kErasePass) : r;
}

int CSPIFlashInfo_USB::Update() {
  if (!MP_OpenRomDevice()) return 0;
  const int r = FF_Update(m_vecBuiltinImage.data(), GetBuiltinImageSize());
  return r == 1 ? PassWith(kUpdatePass) : r;
}

int CSPIFlashInfo_USB::EraseEx(int nResetFlag) {
  SetResetToNewCode(nResetFlag != 0);
  return Erase();
}

int CFlashInfo::FFU_Silence_WriteBin(const CString& strPath) {
  CTraceLog trace(L"CFlashInfo::FFU_Silence_WriteBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath, true) ? FFU_Download() : 0;
}

// The serial number written is the record's own (the pre-action's).
int CFlashInfo::FFU_Silence_WriteSNBin(const CString& strPath, const CString&) {
  CTraceLog trace(L"CFlashInfo::FFU_Silence_WriteSNBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath, true) ? FFU_Download() : 0;
}

int CFlashInfo::FFU_Silence_VerifyBin(const CString& strPath) {
  CTraceLog trace(L"CFlashInfo::FFU_Silence_VerifyBin", 0, TRACE_CAT_FLOW);
  return VerifyFile(*this, trace, strPath, [this] { return FFU_ReadSpiFlash(); });
}

int CFlashInfo::FFU_ReadSpiFlash() {
  if (FF_Read() != 1) return 0;
  if (!g_bCmdLineMode) SaveReadBuffer();
  return PassWith(kReadPass);
}

int CFlashInfo::FFU_Silence_ReadBin(const CString& strPath) {
  return ReadToFile(*this, strPath, [this] { return FFU_ReadSpiFlash(); }, &WriteBinaryFile);
}
int CFlashInfo::FFU_Silence_ReadHex(const CString& strPath) {
  return ReadToFile(*this, strPath, [this] { return FFU_ReadSpiFlash(); }, &WriteHexDumpFile);
}
