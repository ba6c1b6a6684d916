#include <win/console.h>

int main(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    WinPrintf(L"usage: tarvolin -f [-write|-erase|-verify|-version|-detect|-dumpotp|-dumpspi] file [-d index]\n");
    return 0;
  }
  WinPrintf(L"tarvolin: the console mode is not built yet\n");
  return 1;
}
