#include <win/strsafe.h>
#include <win/text.h>

#include <cstdarg>
#include <cwchar>

HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  va_list ap;
  va_start(ap, pszFormat);
  const std::wstring text = win::FormatV(pszFormat, ap);
  va_end(ap);
  const bool fits = text.size() < cchDest;
  const size_t n = fits ? text.size() : cchDest - 1;
  std::wmemcpy(pszDest, text.data(), n);
  pszDest[n] = L'\0';
  return fits ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}
