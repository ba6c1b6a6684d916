// The OTP write engine, second half: the ECC repairs, the VD entry, what a
// failed write leaves recorded, the entries a new block supersedes, and the
// block write as the flows call it.
#include <algorithm>
#include <cstring>

#include <afx/msgbox.h>

#include "flows/OTPInfo.h"
#include "flows/TraceLog.h"

namespace {

constexpr int kFailSlots = 8;
constexpr int kMaxClearedECC = 8;
constexpr int kFewEntries = 4;
constexpr int kSmallSpace = 5120;

BYTE FlagOf(BYTE byKind) { return byKind == kVDKindCode ? otp::kCodeFlag : otp::kConfigFlag; }

}  // namespace

int CMpFlow_OTP::MP_OTPReduant() {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPReduant", 1, TRACE_CAT_OTP);
  for (int i = 0; i < kFailSlots;) {
    CTraceLog::Print(trace, L"index is %d\n", i);
    if (!m_bFailFlag[i]) {
      ++i;
      continue;
    }
    CTraceLog::Print(trace, L"wErrAddr is 0x%x, byValue is %d\n", m_wFailAddr[i], m_byFailValue[i]);
    const int r = MP_OTPReduantDetail(m_wFailAddr[i], m_byFailValue[i]);
    if (r == 3) return 0;
    if (m_uVirtualECCNum) --m_uVirtualECCNum;
    if (r == 0) {
      CTraceLog::Print(trace, L"MP_OTPReduantDetail Success\n");
      if (m_uTotalErrorNum) --m_uTotalErrorNum;
      ++i;
    } else {
      CTraceLog::Print(trace, L"MP_OTPReduantDetail Fail Extern\n");
    }
    if (m_uTotalErrorNum == 0) {
      CTraceLog::Print(trace, L"m_uCurErrorNum become zero\n");
      return 1;
    }
    if (m_uVirtualECCNum == 0 || m_uVirtualECCNum < m_uTotalErrorNum) {
      CTraceLog::Print(trace, L"m_uVirtualECCNum lower m_uCurErrorNum\n");
      return otpid::Fail(otpid::kEccRanOut);
    }
  }
  CTraceLog::Print(trace, L"FailFlag Exceed 7 Condition2\n");
  return 1;
}

int CMpFlow_OTP::MP_OTPReduantDetail(WORD wAddr, BYTE byValue) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPReduantDetail", 1, TRACE_CAT_OTP);
  if (!MP_OTPWriteEnale()) {
    otpid::Fail(otpid::kLocked);
    return 3;
  }
  std::fill(std::begin(m_byECCTable), std::end(m_byECCTable), BYTE{0xFF});
  OTPRead(otp::kECCTable, otp::kECCTableSize, m_byECCTable);
  for (int k = 0; k < otp::kECCEntries; ++k) {
    const otp::ECCEntry e = otp::ECCEntryOf(m_byECCTable, k);
    CTraceLog::Print(trace, L"ECC Data 0x%x  %d %d\n", e.Address(), e.Value(), e.Marker());
    BYTE entry[otp::kECCEntrySize] = {static_cast<BYTE>(wAddr >> 8), static_cast<BYTE>(wAddr), byValue, otp::kECCInUse};
    if (e.InUse() && e.Value() == 0 && e.Address() == wAddr) {
      // A reserved byte: its value is the work copy's, not what programming left.
      const size_t at = static_cast<size_t>(wAddr - m_wStartAddr);
      if (wAddr >= m_wStartAddr && at < m_vecWorkImage.size()) entry[2] = m_vecWorkImage[at];
      CTraceLog::Print(trace, L"Write ECC Condition 1 %d byValue %d\n", k, entry[2]);
    } else if (e.Blank()) {
      CTraceLog::Print(trace, L"Write ECC Condition 2 %d byValue %d\n", k, byValue);
    } else {
      continue;
    }
    const BOOL bWritten = OTPWrite(otp::ECCEntryAddress(k), 8, otp::kECCEntrySize, entry);
    BYTE report[19];
    // A write that never reached the device ends the repair as a lock does.
    if (!ReadFailReport(report) || (!bWritten && report[0] == 0)) {
      otpid::Fail(otpid::kWriteFail);
      return 3;
    }
    if (report[0] == 0) {
      CTraceLog::Print(trace, L"Success\n");
      return 0;
    }
    CTraceLog::Print(trace, L"Fail HW Error\n");
    otp::ECCEntry now;
    OTPRead(otp::ECCEntryAddress(k), otp::kECCEntrySize, now.b);
    RetireByte(otp::ECCEntryAddress(k) + 3, now.Marker());
    return 1;
  }
  CTraceLog::Print(trace, L"Success\n");
  return 0;
}

int CMpFlow_OTP::MP_OTPWriteBlock(DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPWriteBlock", 1, TRACE_CAT_OTP);
  const WORD wStart = static_cast<WORD>(m_wPreVDAddr + m_wPreVDLen);
  const BYTE entry[] = {static_cast<BYTE>(wStart >> 8), static_cast<BYTE>(wStart), static_cast<BYTE>(dwLen >> 8),
                        static_cast<BYTE>(dwLen), FlagOf(g_byOTPVDKind)};
  std::memcpy(m_bySavedVDEntry, entry, sizeof entry);
  if (!MP_OTPWriteEnale()) return otpid::Fail(otpid::kLocked);
  if (!WriteTable(otp::VDEntryAddress(m_iSelBlock), entry, sizeof entry)) return MP_OTPReduantVDFlag(m_iSelBlock);
  return 1;
}

int CMpFlow_OTP::MP_OTPWriteBlockFail(WORD wCurAddr, DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPWriteBlockFail", 1, TRACE_CAT_OTP);
  const WORD wStart = static_cast<WORD>(m_wPreVDAddr + m_wPreVDLen);
  const WORD wLen = static_cast<WORD>(wCurAddr == 0xFFFF ? dwLen : static_cast<DWORD>(wCurAddr - wStart));
  const BYTE entry[] = {static_cast<BYTE>(wStart >> 8), static_cast<BYTE>(wStart), static_cast<BYTE>(wLen >> 8),
                        static_cast<BYTE>(wLen), otp::kRetiredFlag};
  std::memcpy(m_bySavedVDEntry, entry, sizeof entry);
  if (!MP_OTPWriteEnale()) return otpid::Fail(otpid::kLocked);
  if (!WriteTable(otp::VDEntryAddress(m_iSelBlock), entry, sizeof entry)) return MP_OTPReduantVDFlag(m_iSelBlock);
  return 1;
}

int CMpFlow_OTP::MP_OTPReduantVDFlag(int nIndex) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPReduantVDFlag", 1, TRACE_CAT_OTP);
  for (int n = nIndex;; ++n) {
    CTraceLog::Print(trace, L"MP_OTPReduantVDFlag index %d\n", n);
    if (MP_OTPWriteEnale()) {
      otp::VDEntry e;
      OTPRead(otp::VDEntryAddress(n), otp::kVDEntrySize, e.b);
      BYTE complement[otp::kVDEntrySize];
      for (DWORD i = 0; i < otp::kVDEntrySize; ++i) complement[i] = static_cast<BYTE>(~e.b[i]);
      OTPWrite(otp::VDEntryAddress(n), 8, otp::kVDEntrySize, complement);
      BYTE report[19];
      ReadFailReport(report);
    }
    m_iSelBlock = n + 1;
    if (m_iSelBlock >= otp::kVDEntries) {
      CTraceLog::Print(trace, L"MP_OTPReduantVDFlag Exceed 15\n");
      return 0;
    }
    if (!MP_OTPWriteEnale()) return 0;
    if (!MP_OTPBlockValid(otp::VDEntryAddress(m_iSelBlock))) continue;
    if (WriteTable(otp::VDEntryAddress(m_iSelBlock), m_bySavedVDEntry, sizeof m_bySavedVDEntry)) return 1;
    CTraceLog::Print(trace, L"MP_OTPReduantVDFlag %d Reduant\n", m_iSelBlock);
  }
}

void CMpFlow_OTP::MP_OTPFailAction(DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPFailAction", 1, TRACE_CAT_OTP);
  CTraceLog::Print(trace, L"MP_OTPWrite Fail\n");
  if (m_bWriteStarted != 1) return;
  BoundCurAddr(dwLen);
  if (!MP_OTPWriteBlockFail(m_wCurAddr, dwLen)) CTraceLog::Print(trace, L"MP_OTPWriteBlock Fail\n");
  MP_OTPClearCurECC(m_wCurAddr, dwLen);
}

int CMpFlow_OTP::MP_OTPClearCurECC(WORD wCurAddr, DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPClearCurECC", 1, TRACE_CAT_OTP);
  BYTE table[otp::kECCTableSize] = {};
  OTPRead(otp::kECCTable, otp::kECCTableSize, table);
  const DWORD dwEnd = wCurAddr == 0xFFFF ? m_wStartAddr + dwLen : wCurAddr;
  int nCleared = 0;
  for (int k = 0; k < otp::kECCEntries && nCleared < kMaxClearedECC; ++k) {
    const otp::ECCEntry e = otp::ECCEntryOf(table, k);
    if (!e.InUse() || e.Address() < m_wStartAddr || e.Address() >= dwEnd) continue;
    CTraceLog::Print(trace, L"byActualECCNum is %d\n", kMaxClearedECC - nCleared);
    CTraceLog::Print(trace, L"i is %d\n", k + 1);
    CTraceLog::Print(trace, e.Value() ? L"--------\n" : L"----\n");
    CTraceLog::Print(trace, L"byECCNo is %d\n", k + 1);
    if (MP_OTPWriteEnale()) RetireByte(otp::ECCEntryAddress(k) + 3, e.Marker());
    ++nCleared;
  }
  return 1;
}

int CMpFlow_OTP::MP_OTPClearECC() {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPClearECC", 1, TRACE_CAT_OTP);
  for (BYTE no : m_byECCNo) {
    if (no == 0 || no > otp::kECCEntries) continue;
    CTraceLog::Print(trace, L"byECCNo is %d\n", no);
    if (!MP_OTPWriteEnale()) continue;
    otp::ECCEntry e;
    OTPRead(otp::ECCEntryAddress(no - 1), otp::kECCEntrySize, e.b);
    const bool belongs = g_byOTPVDKind == kVDKindCode ? MP_OTPECCBelongToVDCode(e.Address())
                                                      : MP_OTPECCBelongToVDConfig(e.Address());
    if (belongs) RetireByte(otp::ECCEntryAddress(no - 1) + 3, e.Marker());
  }
  return 1;
}

namespace {
// Whether an entry of the flag holds the address; the trace says how.
bool EccBelongs(CMpFlow_OTP& flow, WORD wAddr, BYTE byFlag, const wchar_t* pszName, const wchar_t* pszAtStart,
                const wchar_t* pszInside) {
  CTraceLog trace(pszName, 1, TRACE_CAT_OTP);
  BYTE table[otp::kVDTableSize] = {};
  flow.OTPRead(otp::kVDTable, otp::kVDTableSize, table);
  bool found = false;
  for (int i = 0; i < otp::kVDEntries; ++i) {
    const otp::VDEntry e = otp::VDEntryOf(table, i);
    if (e.Flag() != byFlag) continue;
    if (e.Address() == wAddr) {
      CTraceLog::Print(trace, pszAtStart);
      found = true;
    } else if (wAddr > e.Address() && wAddr < e.Address() + e.Length()) {
      CTraceLog::Print(trace, pszInside);
      found = true;
    }
  }
  return found;
}
}  // namespace

bool CMpFlow_OTP::MP_OTPECCBelongToVDCode(WORD wAddr) {
  return EccBelongs(*this, wAddr, otp::kCodeFlag, L"CMpFlow_OTP::MP_OTPECCBelongToVDCode", L"ECC Exist VD Code 1\n",
                    L"ECC Exist VD Code 2\n");
}

bool CMpFlow_OTP::MP_OTPECCBelongToVDConfig(WORD wAddr) {
  return EccBelongs(*this, wAddr, otp::kConfigFlag, L"CMpFlow_OTP::MP_OTPECCBelongToVDConfig",
                    L"ECC Exist VD Config 1\n", L"ECC Exist VD Config 2\n");
}

namespace {
// Entries 0 to nEnd - 1 of the written kind get their flag retired.
void RetireEntriesOfKind(CMpFlow_OTP& flow, int nEnd, const wchar_t* pszName) {
  CTraceLog trace(pszName, 1, TRACE_CAT_OTP);
  const BYTE flag = g_byOTPVDKind == kVDKindCode ? otp::kCodeFlag : otp::kConfigFlag;
  for (int n = 0; n < nEnd && n < otp::kVDEntries; ++n) {
    otp::VDEntry e;
    flow.OTPRead(otp::VDEntryAddress(n), otp::kVDEntrySize, e.b);
    if (e.Flag() == flag) flow.RetireFlag(n, flag);
  }
}
}  // namespace

void CMpFlow_OTP::RetireFlag(int nIndex, BYTE byFlag) { RetireByte(otp::VDEntryAddress(nIndex) + 4, byFlag); }

void CMpFlow_OTP::MP_OTPClearPreVDBlock() {
  RetireEntriesOfKind(*this, m_iSelBlock, L"CMpFlow_OTP::MP_OTPClearPreVDBlock");
}

void CMpFlow_OTP::MP_OTPClearPrePreVDBlock() {
  RetireEntriesOfKind(*this, m_iPreSelBlock, L"CMpFlow_OTP::MP_OTPClearPrePreVDBlock");
}

int CMpFlow_OTP::OTP_UpdateEx_Cmd2(BYTE* pData, DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::OTP_UpdateEx_Cmd2", 1, TRACE_CAT_OTP);
  // An empty block would spend a VD entry on nothing.
  if (dwLen == 0) return otpid::Fail(otpid::kBadBlock);
  if (IsStopRequested()) return otpid::Fail(otpid::kStopped);
  if (!AllocReadBuffer(dwLen)) return otpid::Fail(otpid::kMallocFail);
  if (!MP_OTPWrite(dwLen, pData)) {
    MP_OTPFailAction(dwLen);
    return 0;
  }
  if (!OTP_Veriry_Cmd2(m_wStartAddr, dwLen, m_vecReadBack.data()) ||
      !MP_OTPGetCorrectCodeData(m_wStartAddr, dwLen, m_vecReadBack.data())) {
    otpid::Fail(otpid::kReadFail);
    MP_OTPFailAction(dwLen);
    return 0;
  }
  if (m_vecWorkImage.size() < dwLen || std::memcmp(m_vecReadBack.data(), m_vecWorkImage.data(), dwLen) != 0) {
    CTraceLog::Print(trace, L"Compare OTP Code Fail\n");
    otpid::Fail(otpid::kCompareFail);
    MP_OTPFailAction(dwLen);
    return 0;
  }
  if (!MP_OTPWriteBlock(dwLen)) {
    BoundCurAddr(dwLen);
    MP_OTPClearCurECC(m_wCurAddr, dwLen);
    otpid::Fail(otpid::kEntryWriteFail);
    CTraceLog::Print(trace, L"MP_OTPWriteBlock Fail\n");
    return 0;
  }
  if (m_iSelBlock != m_iPreSelBlock) {
    MP_OTPClearECC();
    otp::VDEntry pre;
    OTPRead(otp::VDEntryAddress(m_iPreSelBlock), otp::kVDEntrySize, pre.b);
    if (pre.Flag() == otp::kCodeFlag || pre.Flag() == otp::kConfigFlag)
      MP_OTPClearPreVDBlock();
    else
      MP_OTPClearPrePreVDBlock();
  }
  return 1;
}

int CMpFlow_OTP::OTP_CheckSpaceAndUpdate(BYTE* pData, DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::OTP_CheckSpaceAndUpdate", 1, TRACE_CAT_OTP);
  const WORD wTopLen = MP_GetTopUsedVDLength();
  const int nUsed = MP_GetUsedVDAddressByLength(wTopLen) + wTopLen;
  const int nFree = MP_GetFreeVDCount();
  constexpr UINT kQuestion = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
  bool go = true;
  if (nFree == 0) {
    AfxMessageBox(L"No Available VD Block!", MB_OK);
    go = false;
  } else if (static_cast<int>(otp::kCodeAreaSize) - nUsed <= kSmallSpace &&
             AfxMessageBox(L"OTP Code Size Less than 5K,\nContinue to Update!", kQuestion) != IDYES) {
    go = false;
  } else if (nFree <= kFewEntries &&
             AfxMessageBox(L"OTP VD Block Less than 4,\nContinue to Update!", kQuestion) != IDYES) {
    go = false;
  }
  if (go) return OTP_UpdateEx_Cmd2(pData, dwLen);
  MP_ResetAndReopen(9, 0);
  return otpid::Fail(otpid::kWriteFail);
}
