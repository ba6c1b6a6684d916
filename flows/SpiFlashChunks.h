// The chunk loop of the memory flows: a phase, then fixed-size chunks, each
// after a stop check, each one retried device call (the step), each followed
// by its progress inside the step's band of the progress bar.
#pragma once
#include <win/types.h>

#include <optional>

#include "flows/FlowStatus.h"

// A step's share of the progress bar: base + done * span / length.
struct ProgressBand {
  DWORD dwBase;
  DWORD dwSpan;
};

inline constexpr DWORD kSpiChunk = 4096;

DWORD BandValue(ProgressBand band, DWORD dwDone, DWORD dwLen);

// Posts the phase, then per chunk: a stop returns 0, step(offset, size) false
// returns 0, else the band's progress is posted (none without a band). 1
// after the last chunk; 0 for length 0.
template <class Step>
int RunChunks(INT32 nPhase, std::optional<ProgressBand> band, DWORD dwLen, Step step, DWORD dwChunk = kSpiChunk) {
  PostToMainWnd(WM_MP_STATUS, static_cast<WPARAM>(nPhase), 0);
  if (dwLen == 0) return 0;
  for (DWORD o = 0; o < dwLen; o += dwChunk) {
    if (IsStopRequested()) return 0;
    const DWORD n = dwLen - o < dwChunk ? dwLen - o : dwChunk;
    if (!step(o, n)) return 0;
    if (band) PostToMainWnd(WM_MP_PROGRESS, BandValue(*band, o + n, dwLen), 0);
  }
  return 1;
}
