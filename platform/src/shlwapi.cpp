#include <win/shlwapi.h>

PCWSTR StrStrIW(PCWSTR pszFirst, PCWSTR pszSrch) {
  if (!pszFirst || !pszSrch || !*pszSrch) return nullptr;
  auto fold = [](WCHAR c) { return c >= L'a' && c <= L'z' ? static_cast<WCHAR>(c - L'a' + L'A') : c; };
  for (PCWSTR t = pszFirst; *t; ++t) {
    PCWSTR a = t;
    PCWSTR b = pszSrch;
    while (*a && *b && fold(*a) == fold(*b)) ++a, ++b;
    if (!*b) return t;
  }
  return nullptr;
}
