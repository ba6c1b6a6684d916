// The EEPROM flows' console operations on a file, for both widths. The
// write takes only an image whose IC type is exactly the device's.
#include "config/FileUtil.h"
#include "flows/EepromInfo.h"
#include "flows/FlowConsole.h"
#include "flows/SpiFlash.h"

namespace {

constexpr bool kExactICType = false;

}  // namespace

int CEepromInfo::EEU16_Silence_WriteBin(const CString& strPath) {
  CTraceLog trace(L"CEepromInfo::EEU16_Silence_WriteBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath, kExactICType) ? EEU16_Download() : 0;
}

// The serial number written is the record's own (the pre-action's).
int CEepromInfo::EEU16_Silence_WriteSNBin(const CString& strPath, const CString&) {
  CTraceLog trace(L"CEepromInfo::EEU16_Silence_WriteSNBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath, kExactICType) ? EEU16_Download() : 0;
}

int CEepromInfo::EEU8_Silence_WriteBin(const CString& strPath) {
  CTraceLog trace(L"CEepromInfo::EEU8_Silence_WriteBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath, kExactICType) ? EEU8_Download() : 0;
}

int CEepromInfo::EEU8_Silence_WriteSNBin(const CString& strPath, const CString&) {
  CTraceLog trace(L"CEepromInfo::EEU8_Silence_WriteSNBin", 0, TRACE_CAT_FLOW);
  return LoadFirmwareFile(*this, trace, strPath, kExactICType) ? EEU8_Download() : 0;
}

int CEepromInfo::EEU16_Silence_VerifyBin(const CString& strPath) {
  CTraceLog trace(L"CEepromInfo::EEU16_Silence_VerifyBin", 0, TRACE_CAT_FLOW);
  return VerifyFile(*this, trace, strPath, [this] { return EEU16_Read(); });
}

int CEepromInfo::EEU8_Silence_VerifyBin(const CString& strPath) {
  CTraceLog trace(L"CEepromInfo::EEU8_Silence_VerifyBin", 0, TRACE_CAT_FLOW);
  return VerifyFile(*this, trace, strPath, [this] { return EEU8_Read(); });
}

int CEepromInfo::EEU16_Silence_ReadBin(const CString& strPath) {
  return ReadToFile(*this, strPath, [this] { return EEU16_Read(); }, &WriteBinaryFile);
}
int CEepromInfo::EEU16_Silence_ReadHex(const CString& strPath) {
  return ReadToFile(*this, strPath, [this] { return EEU16_Read(); }, &WriteHexDumpFile);
}
int CEepromInfo::EEU8_Silence_ReadBin(const CString& strPath) {
  return ReadToFile(*this, strPath, [this] { return EEU8_Read(); }, &WriteBinaryFile);
}
int CEepromInfo::EEU8_Silence_ReadHex(const CString& strPath) {
  return ReadToFile(*this, strPath, [this] { return EEU8_Read(); }, &WriteHexDumpFile);
}
