// The command line the console mode accepts:
//   program -f (operation file | file.qfw) [-d index]
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "app/CommandLine.h"
#include "app/ParseArg.h"
#include "config/FileUtil.h"
#include "config/MpConfig.h"
#include "flows/TraceLog.h"

namespace {

// An accepted word and the letter it leaves in m_chOp, by which the run later finds its texts and
// command.
struct OperationWord {
  const wchar_t* pszWord;
  char chLetter;
};
constexpr OperationWord kOperationWords[] = {
    {L"-erase", 'E'},   {L"-write", 'W'},   {L"-verify", 'V'},  {L"-version", 'D'},
    {L"-detect", 'C'},  {L"-dumpotp", 'Y'}, {L"-dumpspi", 'Z'},
};
constexpr DWORD kDumpSpiSize = 65536;

// Matches the whole word in any case. Null means the argument may still be a firmware file name.
const OperationWord* FindWord(const CString& strArg) {
  const auto it = std::find_if(std::begin(kOperationWords), std::end(kOperationWords),
                               [&](const OperationWord& w) { return strArg.CompareNoCase(w.pszWord) == 0; });
  return it == std::end(kOperationWords) ? nullptr : it;
}

// _wtoi: blanks, a sign and decimal digits; anything else ends the number,
// and a value out of range saturates instead of wrapping.
INT32 DecimalValue(const CString& strText) {
  const wchar_t* p = strText.GetString();
  while (*p == L' ' || *p == L'\t') ++p;
  const bool bNegative = *p == L'-';
  if (*p == L'-' || *p == L'+') ++p;
  long long v = 0;
  // The cap keeps a long row of digits from overflowing, yet lies above the INT32 range, so the
  // clamp still saturates: 99999999999 gives 2147483647.
  for (; *p >= L'0' && *p <= L'9'; ++p) v = std::min(v * 10 + (*p - L'0'), 1LL << 32);
  v = bNegative ? -v : v;
  return static_cast<INT32>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int CParseArg::Parse_Arg(const CString& strCmdLine) {
  m_nSaveResultForm = 1;
  GetModuleDirNoSlash(m_strResultDir);
  // A program folder that cannot be had leaves no place for Result.txt: the
  // run ends before any file or device is touched.
  if (m_strResultDir.IsEmpty()) {
    ParseFailure(L"Fail --- The program folder is longer than 259 characters!\r\n");
    return 0;
  }
  return Parse_Arg_Normal(strCmdLine);
}

void CParseArg::InvalidParameter() { ParseFailure(L"Fail --- Invalid parameter!\r\n"); }

void CParseArg::ParseFailure(LPCWSTR pszText) {
  CTraceLog trace(L"CParseArg::Parse_Arg_Normal", 0, TRACE_CAT_UI);
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", pszText);
}

int CParseArg::Parse_Arg_Normal(const CString& strCmdLine) {
  CString strLower = strCmdLine;
  strLower.MakeLower();
  if (strLower.Find(L"-f") < 0) {
    OpenResultFile();
    if (!CloseResultFile(L"fail")) ReportUnrecorded(ResultFilePath());
    return 0;
  }
  const std::vector<CString> args = SplitCommandLine(strCmdLine);
  if (args.size() < 3 || args.size() > 6) {
    InvalidParameter();
    return 0;
  }
  const OperationWord* pWord = FindWord(args[2]);
  if (args[1].CompareNoCase(L"-f") != 0 || (!pWord && args[2].Find(L".qfw") < 0)) {
    InvalidParameter();
    return 0;
  }

  m_strOpWord = args[2];
  m_strFwPath = args.size() > 3 ? WindowsFormOfPath(args[3]) : CString();
  if (pWord) {
    m_chOp = pWord->chLetter;
    if (m_chOp == 'Z') g_dwRomSize = kDumpSpiSize;
  } else {
    m_strFwPath = WindowsFormOfPath(args[2]);
    m_chOp = 'W';
  }

  m_nFirstDevIndex = 0;
  if (args.size() > 4 && args[4].CompareNoCase(L"-d") == 0)
    m_nFirstDevIndex = args.size() > 5 ? DecimalValue(args[5]) : 0;
  return 1;
}
