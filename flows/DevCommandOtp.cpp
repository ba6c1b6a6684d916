/*
 * Reads the VD table, takes the end of its highest used entry as the used size and measures the
 * rest of the code area against the file image. ReadOtpSpace does the arithmetic; the two text
 * functions only format its result. The image must be loaded beforehand, or the remaining count
 * stays 0.
 */
#include "flows/DevCommandOtp.h"

#include <algorithm>

namespace {

constexpr DWORD kCodeAreaSize = 16224;
constexpr DWORD kVDTable = 16240;
constexpr DWORD kVDEntrySize = 5;
constexpr int kVDEntries = 16;

struct VDEntry {
  BYTE b[kVDEntrySize] = {};
  // Both numbers are stored high byte first: 0x12, 0x34 reads as 0x1234.
  DWORD Address() const { return static_cast<DWORD>(b[0] << 8 | b[1]); }
  DWORD Length() const { return static_cast<DWORD>(b[2] << 8 | b[3]); }
  // Code, configuration, or retired: its range stays used.
  bool Used() const { return b[4] == 0x55 || b[4] == 0xAA || b[4] == 0xFF; }
};

struct VDTable {
  VDEntry e[kVDEntries];
  int nTop = -1;  // the top used entry
};

// From entry 15 down; a failed read leaves the entry as the read before left it.
VDTable ReadVDTable(CDevFlow& flow) {
  VDTable t;
  VDEntry last;
  for (int i = kVDEntries - 1; i >= 0; --i) {
    flow.OTPRead(kVDTable + kVDEntrySize * static_cast<DWORD>(i), kVDEntrySize, last.b);
    t.e[i] = last;
    if (t.nTop < 0 && last.Used()) t.nTop = i;
  }
  return t;
}

// Also searches from the top, so for the top entry's length it stops at that entry even when lower
// ones share the length.
DWORD AddressByLength(const VDTable& t, DWORD dwLen) {
  for (int i = kVDEntries - 1; i >= 0; --i)
    if (t.e[i].Used() && t.e[i].Length() == dwLen) return t.e[i].Address();
  return 0;
}

}  // namespace

OtpSpace ReadOtpSpace(CDevFlow& flow) {
  const VDTable t = ReadVDTable(flow);
  const DWORD dwTopLen = t.nTop < 0 ? 0 : t.e[t.nTop].Length();
  // Unused entries below the top do not count: top entry 3 leaves 12.
  const int nFreeEntries = t.nTop < 0 ? kVDEntries : kVDEntries - 1 - t.nTop;
  OtpSpace s;
  s.nUsed = static_cast<int>(AddressByLength(t, dwTopLen) + dwTopLen);
  // A damaged table can claim more than the code area holds.
  s.nFree = std::max(0, static_cast<int>(kCodeAreaSize) - s.nUsed);
  const DWORD dwImage = flow.GetFileImageSize();
  // Space and entries both limit: 10000 free bytes and a 4000-byte image allow 2, but a single
  // free entry allows 1. The test also prevents a division by zero.
  if (dwImage) s.nTimes = std::min(s.nFree / static_cast<int>(dwImage), nFreeEntries);
  return s;
}

CString OtpReportText(const OtpSpace& s) {
  CString text;
  text.Format(L"Used OTP Space: %0.2f KB\nFree OTP Space: %0.2f KB\nRemaining Programmable Times: %d.",
              static_cast<double>(s.nUsed / 1024.0f), static_cast<double>(s.nFree / 1024.0f), s.nTimes);
  return text;
}

CString OtpUsageText(const OtpSpace& s, bool bWithImage) {
  CString text;
  if (bWithImage)
    text.Format(L"Used OTP Space: %0.2f KB Free OTP Space: %0.2f KB Remaining Programmable Times: %d.",
                static_cast<double>(s.nUsed / 1024.0f), static_cast<double>(s.nFree / 1024.0f), s.nTimes);
  else
    text.Format(L"Used OTP Space: %0.2f KB, Remain OTP Space: %0.2f KB.", static_cast<double>(s.nUsed / 1024.0f),
                static_cast<double>(s.nFree / 1024.0f));
  return text;
}
