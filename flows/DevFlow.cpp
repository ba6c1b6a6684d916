#include "flows/DevFlow.h"

#include "config/ConfigLocate.h"
#include "flows/FlowStatus.h"
#include "flows/ResetOption.h"
#include "flows/TraceLog.h"

int g_nCustomizeUI = 0;

int RefuseNotSupported() {
  g_nLastStatus = kStatusNotSupport;
  CTraceLog trace(L"CDevFlow", 0, TRACE_CAT_FLOW);
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"Not Support!\n");
  return 0;
}


int CDevTypeInfo::CollectDescriptors(std::span<const BYTE> image) {
  // The leading :: picks the free function; without it the name would resolve to this member.
  return ::CollectDescriptors(MakeBlockContext(*this, g_nCustomizeUI), image);
}

bool CDevTypeInfo::CollectCodecDescriptors(std::span<const BYTE> image) {
  return ::CollectCodecDescriptors(MakeBlockContext(*this, g_nCustomizeUI), image);
}

int CDevTypeInfo::FindSmallCacheEnd(std::span<const BYTE> image, DWORD& dwOffset) {
  return ::FindSmallCacheEnd(MakeBlockContext(*this, g_nCustomizeUI), image, dwOffset);
}

int CDevFlow::ParseFirmware(const BYTE*, DWORD) { return 0; }
int CDevFlow::Read() { return 0; }
int CDevFlow::Erase() { return 0; }
int CDevFlow::Update() { return 0; }
int CDevFlow::Download() { return 0; }
int CDevFlow::Silence_WriteBin(const CString&) { return RefuseNotSupported(); }
int CDevFlow::Silence_WriteSNBin(const CString&, const CString&) { return RefuseNotSupported(); }
int CDevFlow::Silence_ReadBin(const CString&) { return RefuseNotSupported(); }
int CDevFlow::Silence_VerifyBin(const CString&) { return RefuseNotSupported(); }
int CDevFlow::Silence_ReadHex(const CString&) { return RefuseNotSupported(); }
int CDevFlow::EraseEx(int) { return RefuseNotSupported(); }

void CDevFlow::DEV_LoadResetOption() {
  const ResetOption r = ReadResetOption();
  // The option is global and shared by all flows; the mode belongs to this object.
  g_dwResetOption = r.dwOption;
  m_byResetMode = r.byResetMode;
}
