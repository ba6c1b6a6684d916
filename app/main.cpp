// The process entry: the command line as Windows would give it (the program's
// own path first, each argument quoted as needed), then the framework's run.
#include "app/CommandLine.h"
#include "app/TarvolinApp.h"
#include <afx/winapp.h>

CTarvolinApp g_App;

int main(int argc, char** argv) { return AfxWinMain(ProcessCommandLine(argc, argv)); }
