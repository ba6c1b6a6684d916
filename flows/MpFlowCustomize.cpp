#include "flows/MpFlowCustomize.h"

#include <algorithm>

#include "flows/TraceLog.h"

using otp::VDEntry;

otp::ECCEntry otp::ECCEntryOf(const BYTE (&table)[kECCTableSize], int n) {
  ECCEntry e;
  std::copy_n(table + kECCEntrySize * n, kECCEntrySize, e.b);
  return e;
}

VDEntry otp::VDEntryOf(const BYTE (&table)[kVDTableSize], int n) {
  VDEntry e;
  std::copy_n(table + kVDEntrySize * n, kVDEntrySize, e.b);
  return e;
}

int CMpFlow_Customize::FindVDEntry(const std::function<bool(const VDEntry&)>& match, VDEntry& entry,
                                   bool* pAllRead) {
  entry = {};
  if (pAllRead) *pAllRead = true;
  for (int i = otp::kVDEntries - 1; i >= 0; --i) {
    if (OTPRead(otp::VDEntryAddress(i), otp::kVDEntrySize, entry.b) != 1 && pAllRead) *pAllRead = false;
    if (match(entry)) return i;
  }
  entry = {};
  return -1;
}

WORD CMpFlow_Customize::MP_GetTopUsedVDLength() {
  VDEntry e;
  return FindVDEntry([](const VDEntry& v) { return v.Used(); }, e) < 0 ? 0 : e.Length();
}

WORD CMpFlow_Customize::MP_GetUsedVDAddressByLength(WORD wLen) {
  VDEntry e;
  return FindVDEntry([&](const VDEntry& v) { return v.Used() && v.Length() == wLen; }, e) < 0 ? 0 : e.Address();
}

int CMpFlow_Customize::MP_GetFreeVDCount() {
  VDEntry e;
  const int top = FindVDEntry([](const VDEntry& v) { return v.Used(); }, e);
  return top < 0 ? otp::kVDEntries : otp::kVDEntries - 1 - top;
}

VDEntry CMpFlow_Customize::MP_GetLastVDBlock(OtpVDKind kind, bool* pAllRead) {
  const BYTE flag = kind == kVDKindCode ? otp::kCodeFlag : otp::kConfigFlag;
  VDEntry e;
  FindVDEntry([&](const VDEntry& v) { return v.Flag() == flag; }, e, pAllRead);
  return e;
}

WORD CMpFlow_Customize::MP_GetLastVDBlockLength(OtpVDKind kind) { return MP_GetLastVDBlock(kind).Length(); }

WORD CMpFlow_Customize::MP_GetVDBlockAddressByLength(WORD wLen) {
  VDEntry e;
  const auto match = [&](const VDEntry& v) {
    return (v.Flag() == otp::kCodeFlag || v.Flag() == otp::kConfigFlag) && v.Length() == wLen;
  };
  return FindVDEntry(match, e) < 0 ? 0 : e.Address();
}

int CMpFlow_Customize::MP_OTPBlockValid(DWORD dwEntryAddr) {
  CTraceLog trace(L"CMpFlow_Customize::MP_OTPBlockValid", 1, TRACE_CAT_OTP);
  VDEntry e;
  OTPRead(dwEntryAddr, otp::kVDEntrySize, e.b);
  CTraceLog::Print(trace, L"0x%x 0x%x 0x%x 0x%x 0x%x\n", e.b[0], e.b[1], e.b[2], e.b[3], e.b[4]);
  BYTE table[otp::kECCTableSize] = {};
  OTPRead(otp::kECCTable, otp::kECCTableSize, table);
  for (int i = 0; i < otp::kECCEntries; ++i) {
    const otp::ECCEntry ecc = otp::ECCEntryOf(table, i);
    CTraceLog::Print(trace, L"ECC Data 0x%x  %d %d\n", ecc.Address(), ecc.Value(), ecc.Marker());
    // A blank entry's address 0 never meets the VD table.
    if (ecc.Address() >= dwEntryAddr && ecc.Address() < dwEntryAddr + otp::kVDEntrySize) return 0;
  }
  return 1;
}

int CMpFlow_Customize::MP_FindTopValidVDEntry() {
  VDEntry e;
  for (int i = otp::kVDEntries - 1; i >= 0; --i) {
    OTPRead(otp::VDEntryAddress(i), otp::kVDEntrySize, e.b);
    if (e.Flag() != 0 && MP_OTPBlockValid(otp::VDEntryAddress(i))) return i;
  }
  return 0;
}

OtpSpace CMpFlow_Customize::MP_ReadOTPSpace() {
  const WORD wTopLen = MP_GetTopUsedVDLength();
  OtpSpace s;
  s.nUsed = MP_GetUsedVDAddressByLength(wTopLen) + wTopLen;
  // A damaged table can claim more than the code area holds.
  s.nFree = std::max(0, static_cast<int>(otp::kCodeAreaSize) - s.nUsed);
  const int nFreeEntries = MP_GetFreeVDCount();
  if (const DWORD dwImage = GetFileImageSize())
    s.nTimes = std::min(static_cast<int>(static_cast<DWORD>(s.nFree) / dwImage), nFreeEntries);
  return s;
}

int CMpFlow_Customize::MP_GetOTPUsage() {
  const OtpSpace s = MP_ReadOTPSpace();
  m_strOTPText = OTPUsageText(s, GetFileImageSize() != 0);
  return s.nUsed;
}

namespace {
double KB(int n) { return static_cast<double>(static_cast<float>(n / 1024.0)); }
}  // namespace

CString CMpFlow_Customize::OTPReportText(const OtpSpace& s) {
  CString text;
  text.Format(L"Used OTP Space: %0.2f KB\nFree OTP Space: %0.2f KB\nRemaining Programmable Times: %d.", KB(s.nUsed),
              KB(s.nFree), s.nTimes);
  return text;
}

CString CMpFlow_Customize::OTPUsageText(const OtpSpace& s, bool bWithImage) {
  CString text;
  if (bWithImage)
    text.Format(L"Used OTP Space: %0.2f KB Free OTP Space: %0.2f KB Remaining Programmable Times: %d.", KB(s.nUsed),
                KB(s.nFree), s.nTimes);
  else
    text.Format(L"Used OTP Space: %0.2f KB, Remain OTP Space: %0.2f KB.", KB(s.nUsed), KB(s.nFree));
  return text;
}
