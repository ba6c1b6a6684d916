// The process's command line as Windows keeps it: one text, program path
// first, split back into arguments by the CommandLineToArgvW rules.
#pragma once
#include <afx/cstring.h>

#include <string>
#include <vector>

// Quotes each argument so that SplitCommandLine gives it back unchanged.
CString BuildCommandLine(const std::vector<std::wstring>& args);
// The process's command line as Windows would give it: the program's own
// path first, then the arguments (argv without its first entry).
CString ProcessCommandLine(int argc, char* const* argv);
// argv[0] by the program-name rule (quoted or up to the first blank), the
// rest with quotes grouping and backslashes escaping only before a quote.
std::vector<CString> SplitCommandLine(const CString& strLine);
// A path argument as the product takes it: one that begins with '/' is a
// Linux absolute path, given in its Windows form on the root drive
// (/home/me/fw.qfw is Z:\home\me\fw.qfw); any other stays as it is.
CString WindowsFormOfPath(const CString& strArg);
// The arguments after the program name with leading blanks skipped, as the
// application object's m_lpCmdLine holds them.
CString CommandLineTail(const CString& strLine);
