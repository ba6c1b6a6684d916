// The built-in lists of customer devices whose flash holds data a download
// must keep: the copy list (the type-0x50 record of the configuration block)
// and the keep list (the 4 KB block at 0x1F000). The pairs are resources.
#pragma once
#include <win/types.h>

#include <vector>

struct VidPidPair {
  WORD wVid;
  WORD wPid;
};

inline constexpr int kCopyListResource = 4001;
inline constexpr int kKeepListResource = 4002;

// The "VID_%04X&PID_%04X" lines of a list resource; empty when it is missing.
std::vector<VidPidPair> LoadFlashList(int nResourceId);
bool IsInFlashList(int nResourceId, WORD wVid, WORD wPid);
