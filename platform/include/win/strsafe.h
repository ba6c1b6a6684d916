// Bounded string formatting that reports a text that does not fit.
#pragma once
#include <win/errors.h>
#include <win/types.h>

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER (static_cast<HRESULT>(0x8007007AL))
#define STRSAFE_E_INVALID_PARAMETER (static_cast<HRESULT>(0x80070057L))

// Windows printf rules (win::Format). A text longer than cchDest - 1 is cut
// there, terminated, and gives STRSAFE_E_INSUFFICIENT_BUFFER; a cchDest of 0
// or above STRSAFE_MAX_CCH gives STRSAFE_E_INVALID_PARAMETER.
HRESULT StringCchPrintfW(LPWSTR pszDest, size_t cchDest, LPCWSTR pszFormat, ...);
