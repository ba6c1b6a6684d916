// The process entry: the command line as Windows would give it (the program's
// own path first, each argument quoted as needed), then the framework's run.
#include <win/resources.h>
#include <win/text.h>

#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/TarvolinApp.h"
#include "app/WinApp.h"

CTarvolinApp g_App;

int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  wchar_t szProgram[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
  args.emplace_back(szProgram);
  for (int i = 1; i < argc; ++i) args.push_back(win::AnsiToWide(argv[i]));
  return AfxWinMain(BuildCommandLine(args));
}
