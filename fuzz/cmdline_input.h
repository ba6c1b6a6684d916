// One fuzz input through the console's command line as the process receives
// it: the bytes, cut at each NUL, are argv after the program name; they go
// through the Windows command line (built and split again), the choice
// between the console and the dialog, and the console grammar, to the
// operation chosen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <win/text.h>

#include "app/CommandLine.h"
#include "app/ParseArg.h"
#include "app/TarvolinApp.h"

namespace tvfuzz {

struct CommandLineRun {
  bool bConsole = false;  // the console mode, not the dialog
  int nParsed = 0;        // Parse_Arg_Normal's answer
  char chOp = CParseArg::kNoOp;
  CString strFwPath;
  INT32 nFirstDevIndex = 0;
};

inline void Check(bool condition) {
  if (!condition) std::abort();
}

// resultDir: where a line without -f leaves its Result.txt.
inline CommandLineRun RunCommandLineInput(const std::uint8_t* data, std::size_t size, const CString& resultDir) {
  std::vector<std::string> argv{"tarvolin"};
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i]) {
      arg += static_cast<char>(data[i]);
      continue;
    }
    argv.push_back(arg);
    arg.clear();
  }
  if (size) argv.push_back(arg);
  std::vector<char*> ptrs;
  for (auto& a : argv) ptrs.push_back(a.data());
  ptrs.push_back(nullptr);

  const CString strLine = ProcessCommandLine(static_cast<int>(argv.size()), ptrs.data());
  // Every argument comes back from the command line as it went in.
  const std::vector<CString> args = SplitCommandLine(strLine);
  Check(args.size() == argv.size());
  for (std::size_t i = 1; i < argv.size(); ++i) Check(std::wstring(args[i].GetString()) == win::AnsiToWide(argv[i]));

  CommandLineRun run;
  run.bConsole = CTarvolinApp::IsConsoleCommandLine(CommandLineTail(strLine));
  // The dialog: no arguments, or "/forcerestart" alone.
  Check(run.bConsole != (args.size() == 1 || (args.size() == 2 && args[1].CompareNoCase(L"/forcerestart") == 0)));
  if (!run.bConsole) return run;

  CParseArg parse;
  parse.m_strResultDir = resultDir;
  run.nParsed = parse.Parse_Arg_Normal(strLine);
  run.chOp = parse.m_chOp;
  run.strFwPath = parse.m_strFwPath;
  run.nFirstDevIndex = parse.m_nFirstDevIndex;
  if (!run.nParsed) {
    Check(run.chOp == CParseArg::kNoOp);
    return run;
  }
  // -f OPERATION FILE [-d INDEX], or -f FILE.qfw: a write.
  Check(args.size() >= 3 && args.size() <= 6 && args[1].CompareNoCase(L"-f") == 0);
  static const struct {
    const wchar_t* word;
    char op;
  } kWords[] = {{L"-erase", 'E'},  {L"-write", 'W'},   {L"-verify", 'V'}, {L"-version", 'D'},
                {L"-detect", 'C'}, {L"-dumpotp", 'Y'}, {L"-dumpspi", 'Z'}};
  char op = CParseArg::kNoOp;
  for (const auto& w : kWords)
    if (args[2].CompareNoCase(w.word) == 0) op = w.op;
  if (op != CParseArg::kNoOp) {
    Check(run.chOp == op && run.strFwPath == (args.size() > 3 ? WindowsFormOfPath(args[3]) : CString()));
  } else {
    Check(run.chOp == 'W' && run.strFwPath == WindowsFormOfPath(args[2]) && args[2].Find(L".qfw") >= 0);
  }
  // A Linux absolute path reaches the product in its Windows form.
  Check(run.strFwPath.IsEmpty() || run.strFwPath[0] != L'/');
  Check(run.nFirstDevIndex == 0 || (args.size() > 5 && args[4].CompareNoCase(L"-d") == 0));
  return run;
}

}  // namespace tvfuzz
