/*
 * Turns two configuration settings into an option word and reset mode. ReadResetOption only
 * returns them; storing the word in g_dwResetOption is left to its caller.
 */
#include "flows/ResetOption.h"

#include "config/Settings.h"

std::atomic<DWORD> g_dwResetOption{kResetOptInitial};

ResetOption ReadResetOption() {
  ResetOption r{kResetOptInitial, kResetModeNormal};
  const auto& toCache = cfg::kResetToCache;
  const auto& normal = cfg::kNormalReset;
  if (GetConfigInt(static_cast<BYTE>(toCache.def), cfg::kSection, toCache.key) == 0) r.dwOption &= ~kResetOptNewCode;
  if (GetConfigInt(static_cast<BYTE>(normal.def), cfg::kSection, normal.key) == 0) {
    // With both settings 0 the word goes from 0x13 to 0x12, then 0x16.
    r.dwOption |= kResetOptRomArg2;
    r.byResetMode = kResetModeFast;
  }
  return r;
}

void SetResetToNewCode(bool bOn) {
  if (bOn)
    g_dwResetOption |= kResetOptNewCode;
  else
    g_dwResetOption &= ~kResetOptNewCode;
}
