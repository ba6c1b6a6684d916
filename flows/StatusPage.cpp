/*
 * Turns the raw bytes of two device status pages into a code kind, version words and display
 * texts. Page 0 holds two 8-byte code entries, and the functions that read an entry share one rule
 * for which is active, so their answers agree. ReadDeviceVersion looks at the boot mode first:
 * three modes take the version from page 128, the others from page 0 by the code kind the caller
 * passes in. No state is kept between calls.
 */
#include "flows/StatusPage.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr size_t kEntryA = 0x40;
constexpr size_t kEntryB = 0x48;

// Entry B counts only when A's low nibble is 0 and B's is neither 0 nor 0x0B. First bytes 0x20 and
// 0x31 select B; 0x21 and 0x31 select A.
bool EntryBActive(const StatusPage0& p) {
  const BYTE a = p[kEntryA] & 0x0F, b = p[kEntryB] & 0x0F;
  return a == 0 && b != 0 && b != 0x0B;
}

WORD Word(BYTE hi, BYTE lo) { return static_cast<WORD>((hi << 8) | lo); }

// Bytes 12 34 56 78 9A BC DE F0 on page 128 come out as 1.234.5678-9ABC.DEF0.
const wchar_t kVersionFormat[] = L"%01X.%01X%02X.%04X-%04X.%04X";

CString VersionText(const WORD w[6]) {
  CString s;
  s.Format(kVersionFormat, w[0], w[1], w[2], w[3], w[4], w[5]);
  return s;
}

struct BootModeName {
  BYTE byMode;
  const wchar_t* pszText;
};
// FF_Erase and MP_OpenRomDevice compare the boot mode text with these spellings, doubled
// ampersands included, so a change here must be made there too.
constexpr BootModeName kBootModeNames[] = {
    {kBootModeRom, L"ROM"},           {kBootModeSpi, L"SPI"},           {kBootModeRomOtp, L"ROM&&OTP"},
    {kBootModeSpiOtp, L"SPI&&OTP"},   {kBootModeRomSpi, L"ROM&&SPI"},
};

}  // namespace

const BYTE* ActiveCodeEntry(const StatusPage0& page) { return page.data() + (EntryBActive(page) ? kEntryB : kEntryA); }

int CodeKindOf(const StatusPage0& page) {
  switch (ActiveCodeEntry(page)[0] >> 4) {
    case 2: return 1;
    case 3: return 2;
    default: return 0;
  }
}

BYTE StatusPageCodeByte(const StatusPage0& page) { return ActiveCodeEntry(page)[3]; }

WORD StatusPageCodeWord(const StatusPage0& page) {
  const BYTE* e = ActiveCodeEntry(page);
  // The low byte comes first in the page: 0x34 at 6 and 0x12 at 7 give 0x1234.
  return Word(e[7], e[6]);
}

// Always fills all eight bytes. With entry A active, kind 2 swaps each byte pair from 0x4C, so 11
// 22 33 44 becomes 22 11 44 33 followed by zeros, while kind 3 copies eight bytes from there
// unswapped.
void StatusPageCodeInfo(const StatusPage0& p, BYTE out[8]) {
  if (EntryBActive(p)) {
    std::copy_n(p.data() + kEntryB, 8, out);
    return;
  }
  switch (p[kEntryA] >> 4) {
    case 2: {
      const BYTE info[8] = {p[0x4D], p[0x4C], p[0x4F], p[0x4E], 0, 0, 0, 0};
      std::copy_n(info, 8, out);
      return;
    }
    case 3: std::copy_n(p.data() + 0x4C, 8, out); return;
    default: std::copy_n(p.data() + kEntryA, 8, out); return;
  }
}

bool IsPage128BootMode(BYTE m) { return m == kBootModeRomOtp || m == kBootModeSpiOtp || m == kBootModeRomSpi; }

const wchar_t* BootModeText(BYTE byBootMode) {
  const auto it = std::find_if(std::begin(kBootModeNames), std::end(kBootModeNames),
                               [&](const BootModeName& n) { return n.byMode == byBootMode; });
  return it == std::end(kBootModeNames) ? L"Unknown" : it->pszText;
}

DeviceVersion ReadDeviceVersion(const StatusPage0& p, const StatusPage128& page128, BYTE byBootMode,
                                int nCodeKind) {
  DeviceVersion v;
  // This branch ignores nCodeKind and leaves the result's own at its initial value.
  if (IsPage128BootMode(byBootMode)) {
    const BYTE* c = page128.data() + 0x0C;
    const WORD w[6] = {static_cast<WORD>(c[0] >> 4), static_cast<WORD>(c[0] & 0x0F), c[1],
                       Word(c[2], c[3]),             Word(c[4], c[5]),              Word(c[6], c[7])};
    std::copy_n(w, 6, v.wWords);
    v.strText = VersionText(v.wWords);
    return v;
  }
  v.nCodeKind = nCodeKind;
  if (v.nCodeKind == 2) {
    // The same six fields as on page 128, but with the low byte of each pair stored first.
    const WORD w[6] = {static_cast<WORD>(p[0x4F] >> 4), static_cast<WORD>(p[0x4F] & 0x0F), p[0x4E],
                       Word(p[0x4D], p[0x4C]),          Word(p[0x53], p[0x52]),           Word(p[0x51], p[0x50])};
    std::copy_n(w, 6, v.wWords);
    v.strText = VersionText(v.wWords);
    return v;
  }
  if (v.nCodeKind == 1) {
    const WORD w[6] = {p[0x4D], p[0x4C], p[0x4F], p[0x4E], 0, 0};
    std::copy_n(w, 6, v.wWords);
    v.strText.Format(L"0x%02X%02X-%02X%02X", p[0x4D], p[0x4C], p[0x4F], p[0x4E]);
    return v;
  }
  const BYTE* e = ActiveCodeEntry(p);
  // The last two bytes come from the head of the page, not from the entry; CodeInfoText stays
  // within the entry.
  const WORD w[6] = {e[3], e[6], e[7], p[5], p[4], 0};
  std::copy_n(w, 6, v.wWords);
  v.strText.Format(L"0x%02X-%02X%02X-%02X%02X", e[3], e[6], e[7], p[5], p[4]);
  return v;
}

CString CodeInfoText(const StatusPage0& p) {
  const BYTE* e = ActiveCodeEntry(p);
  CString s;
  s.Format(L"0x%02X-%02X%02X-%02X%02X", e[3], e[4], e[5], e[6], e[7]);
  return s;
}

CString WithVidPid(const CString& strVersion, WORD wVid, WORD wPid) {
  CString s = strVersion;
  s.AppendFormat(L"-VID%04X&&PID%04X", wVid, wPid);
  return s;
}
