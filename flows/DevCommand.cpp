// The console mode's operations by letter, and its OTP usage report.
#include <algorithm>
#include <iterator>

#include "flows/DevFlow.h"
#include "flows/DevListSteps.h"
#include "flows/FlowStatus.h"

namespace {

// Every handler takes the path so that one signature serves the whole table; EraseAndReset has no
// use for it and ignores it.
struct CommandRow {
  wchar_t chLetter;
  int (*run)(CDevFlow& flow, const CString& strPath);
};

int UsageReport(CDevFlow& flow, const CString& strPath) {
  flow.m_strFwPath = strPath;
  if (!flow.LoadFileData()) {
    // The exit code follows the last status: a failed load is a failure.
    g_nLastStatus = devsteps::kStatusLoadFileFail;
    return 0;
  }
  const OtpSpace space = flow.MP_ReadOTPSpace();
  flow.m_nUsedOTPBytes = space.nUsed;
  flow.m_strDevInfo = CDevFlow::OTPReportText(space);
  return 1;
}

// These go through virtual methods, so a derived class supplies the work and the base answers
// kStatusNotSupport.
int EraseAndReset(CDevFlow& flow, const CString&) { return flow.EraseEx(1); }
int ReadBin(CDevFlow& flow, const CString& strPath) { return flow.Silence_ReadBin(strPath); }
int ReadHex(CDevFlow& flow, const CString& strPath) { return flow.Silence_ReadHex(strPath); }
int VerifyBin(CDevFlow& flow, const CString& strPath) { return flow.Silence_VerifyBin(strPath); }
int WriteBin(CDevFlow& flow, const CString& strPath) { return flow.Silence_WriteBin(strPath); }

// R, Y and Z all reach ReadBin; the match is case-sensitive, so a small c finds no row.
constexpr CommandRow kCommands[] = {
    {L'C', &UsageReport}, {L'E', &EraseAndReset}, {L'R', &ReadBin},   {L'Y', &ReadBin},
    {L'Z', &ReadBin},     {L'T', &ReadHex},       {L'V', &VerifyBin}, {L'W', &WriteBin},
};

int NotSupported() {
  g_nLastStatus = kStatusNotSupport;
  return 0;
}

}  // namespace

int CDevFlow::DEV_ExecuteCommand(wchar_t chLetter, const CString& strPath) {
  // Cleared first so that a failure left by an earlier command cannot pass for this one's result.
  g_nLastStatus = 0;
  const auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                               [&](const CommandRow& r) { return r.chLetter == chLetter; });
  if (it == std::end(kCommands)) return NotSupported();
  return it->run(*this, strPath);
}

int CDevFlow::DEV_ExecuteSNCommand(wchar_t chLetter, const CString& strPath, const CString& strSN) {
  g_nLastStatus = 0;
  // S stays out of the table because its operation needs strSN besides the path.
  if (chLetter != L'S') return NotSupported();
  return Silence_WriteSNBin(strPath, strSN);
}
