// The shell's light-weight string helpers the product uses.
#pragma once
#include <win/types.h>

// The first place pszSrch occurs in pszFirst, letters compared without regard
// to case (A-Z; other characters as they stand); null when it does not occur,
// for a null argument, and for an empty search text.
PCWSTR StrStrIW(PCWSTR pszFirst, PCWSTR pszSrch);
