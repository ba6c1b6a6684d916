// The OTP write engine, first half: where the block goes, the chunks that
// program it and the failed bytes the device reports.
#include <algorithm>

#include "device/ZvCamApi.h"
#include "flows/OTPInfo.h"
#include "flows/SpiFlashChunks.h"
#include "flows/TraceLog.h"

BYTE g_byOTPVDKind = kVDKindConfig;
BYTE* g_pOTPVDBlock = nullptr;
WORD g_wOTPVDBlockLen = 0;

namespace {

constexpr ProgressBand kWriteBand{10, 80};
constexpr DWORD kOtpChunk = 4096;
constexpr WORD kTableBudget = 8;
constexpr int kFailSlots = 8;
constexpr int kReportPlaces = 9;
constexpr DWORD kAbnormalRun = 8;
constexpr DWORD kAbnormalWindow = 256;

WORD ReportAddress(const BYTE (&r)[19], int k) { return static_cast<WORD>(r[2 * k + 1] << 8 | r[2 * k + 2]); }
// Bytes 17-18, the ninth place: where the device stopped.
WORD StopAddress(const BYTE (&r)[19]) { return ReportAddress(r, kReportPlaces - 1); }

}  // namespace

BOOL CMpFlow_OTP::OTPWrite(DWORD dwAddr, WORD wBudget, DWORD dwLen, const BYTE* pData) {
  if (!m_dwDevHandle) return 0;
  return ZvCam_OTP_Write(m_dwDevHandle, dwAddr, wBudget, dwLen, pData, nullptr, nullptr);
}

BOOL CMpFlow_OTP::ReadFailReport(BYTE (&report)[19]) {
  std::fill(std::begin(report), std::end(report), BYTE{0});
  if (!m_dwDevHandle) return 0;
  return ZvCam_OTP_ReadProgramFailAdr(m_dwDevHandle, sizeof report, report);
}

// A write the device never took, or whose report cannot be read, is no
// write: only a report read back with no failure says the bytes are there.
bool CMpFlow_OTP::WriteTable(DWORD dwAddr, const BYTE* pData, DWORD dwLen) {
  const BOOL bWritten = OTPWrite(dwAddr, kTableBudget, dwLen, pData);
  BYTE report[19];
  return ReadFailReport(report) && report[0] == 0 && bWritten;
}

void CMpFlow_OTP::RetireByte(DWORD dwAddr, BYTE byNow) {
  const BYTE complement = static_cast<BYTE>(~byNow);
  OTPWrite(dwAddr, kTableBudget, 1, &complement);
  BYTE report[19];
  ReadFailReport(report);
}

void CMpFlow_OTP::BoundCurAddr(DWORD dwLen) {
  if (m_wCurAddr == 0xFFFF) return;
  if (m_wCurAddr < m_wStartAddr || m_wCurAddr > m_wStartAddr + dwLen)
    m_wCurAddr = static_cast<WORD>(m_wStartAddr + dwLen);
}

int CMpFlow_OTP::MP_OTPWrite(DWORD dwLen, BYTE* pData) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPWrite", 1, TRACE_CAT_OTP);
  m_uTotalErrorNum = 0;
  m_wCurAddr = 0xFFFF;
  m_bWriteStarted = 0;
  MP_CheckVDNUM();
  if (m_uVDFlagNum == 0) {
    CTraceLog::Print(trace, L"0 == m_uVDFlagNum\n");
    return otpid::Fail(otpid::kNoBlankEntry);
  }
  if (!MP_CheckVDInfo(dwLen)) return 0;
  m_wStartAddr = static_cast<WORD>(m_wPreVDAddr + m_wPreVDLen);
  if (MP_CheckOTPWriteInValid(m_wStartAddr)) {
    CTraceLog::Print(trace, L"Last OTP Write Operation Abnomal\n");
    return otpid::Fail(otpid::kLastWriteAbnormal);
  }
  m_bWriteStarted = 1;
  m_dwWriteLen = dwLen;
  CTraceLog::Print(trace, L"wStartAddr is 0x%x\n", m_wStartAddr);
  CTraceLog::Print(trace, L"wTotalLen  is 0x%x\n", 0);
  CTraceLog::Print(trace, L"wLen  is 0x%x\n", dwLen);
  MP_OTPInit();
  MP_OTPGetTotalErrorNum(m_wStartAddr, dwLen);
  // Signed: more reserved entries behind the block than 8 leave no budget.
  const int nBudget = std::min(std::max(0, 8 - static_cast<int>(m_uSubECCNum)), static_cast<int>(m_uVirtualECCNum));
  m_uExecECCNum = static_cast<UINT32>(nBudget);
  if (m_uExecECCNum == 0) CTraceLog::Print(trace, L"0 == m_uExecECCNum\n");
  MP_OTPConvertBinaryData(m_wStartAddr, dwLen, pData);

  const std::optional<ProgressBand> band = g_byOTPVDKind == kVDKindCode ? std::optional(kWriteBand) : std::nullopt;
  const int bWritten = RunChunks(
      otpid::kDownloadPhase, band, dwLen,
      [&](DWORD o, DWORD n) {
        if (MP_OTPWriteWithRetry(m_wStartAddr + o, n, m_uExecECCNum, pData + o)) return true;
        CTraceLog::Print(trace, L"MP_OTPWriteWithRetry Fail 0x%x\n", m_wStartAddr + o);
        return false;
      },
      kOtpChunk);
  if (!bWritten) return 0;
  m_wCurAddr = 0xFFFF;
  if (MP_OTPReduant()) return 1;
  CTraceLog::Print(trace, L"MP_OTPReduant Fail\n");
  return 0;
}

void CMpFlow_OTP::MP_CheckVDNUM() {
  CTraceLog trace(L"CMpFlow_OTP::MP_CheckVDNUM", 1, TRACE_CAT_OTP);
  std::fill(std::begin(m_byVDTable), std::end(m_byVDTable), BYTE{0xFF});
  OTPRead(otp::kVDTable, otp::kVDTableSize, m_byVDTable);
  m_uVDFlagNum = 0;
  for (int i = 0; i < otp::kVDEntries; ++i)
    if (otp::VDEntryOf(m_byVDTable, i).Blank()) ++m_uVDFlagNum;
  CTraceLog::Print(trace, L"m_uVDFLagNum is %d\n", m_uVDFlagNum);
}

int CMpFlow_OTP::MP_CheckVDInfo(DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::MP_CheckVDInfo", 1, TRACE_CAT_OTP);
  m_iPreSelBlock = MP_FindTopValidVDEntry();
  int i = 0;
  bool chosen = false;
  WORD wPreAddr = 0, wPreLen = 0;
  for (; i < otp::kVDEntries; ++i) {
    const otp::VDEntry e = otp::VDEntryOf(m_byVDTable, i);
    CTraceLog::Print(trace, L"MP_CheckVDInfo 0x%x 0x%x 0x%x 0x%x 0x%x\n", e.b[0], e.b[1], e.b[2], e.b[3], e.b[4]);
    if (!MP_OTPBlockValidAndSet(otp::VDEntryAddress(i), i) || !e.Blank()) continue;
    if (i == 0) {
      CTraceLog::Print(trace, L"VD Flag Initial\n");
    } else {
      int j = i - 1;
      for (; j >= 0; --j) {
        if (!MP_OTPBlockValid(otp::VDEntryAddress(j))) continue;
        const otp::VDEntry prev = otp::VDEntryOf(m_byVDTable, j);
        wPreAddr = prev.Address();
        wPreLen = prev.Length();
        CTraceLog::Print(trace, L"Find VD Flag %d\n", j);
        break;
      }
      if (j < 0) CTraceLog::Print(trace, L"VD Flag Second\n");
    }
    m_iSelBlock = i;
    CTraceLog::Print(trace,
                     L"Contion byFlag 0x%x byVDAddrH 0x%x byVDAddrL 0x%x byVDLenH 0x%x byVDLenL 0x%x m_iSelBlock %d\n",
                     e.b[4], e.b[0], e.b[1], e.b[2], e.b[3], m_iSelBlock);
    CTraceLog::Print(trace, L"m_iPreSelBlock is %d\n", m_iPreSelBlock);
    chosen = true;
    break;
  }
  CTraceLog::Print(trace, L"value i is %d\n", i);
  if (!chosen) {
    CTraceLog::Print(trace, L"Not Find Sel Block\n");
    return otpid::Fail(otpid::kNoFreeEntry);
  }
  CTraceLog::Print(trace, L"Find Sel Block\n");
  m_wPreVDAddr = wPreAddr;
  m_wPreVDLen = wPreLen;
  CTraceLog::Print(trace, L"CheckVDInfo 0x%x  %d\n", m_wPreVDAddr, m_wPreVDLen);
  if (dwLen + m_wPreVDAddr + m_wPreVDLen > otp::kCodeAreaSize) {
    CTraceLog::Print(trace, L"Exceed Code Length\n");
    m_iSelBlock = m_iPreSelBlock;
    return otpid::Fail(otpid::kExceedLength);
  }
  return 1;
}

int CMpFlow_OTP::MP_OTPBlockValidAndSet(DWORD dwEntryAddr, int nIndex) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPBlockValidAndSet", 1, TRACE_CAT_OTP);
  BYTE table[otp::kECCTableSize] = {};
  OTPRead(otp::kECCTable, otp::kECCTableSize, table);
  for (int k = 0; k < otp::kECCEntries; ++k) {
    const otp::ECCEntry ecc = otp::ECCEntryOf(table, k);
    CTraceLog::Print(trace, L"ECC Data 0x%x  %d %d\n", ecc.Address(), ecc.Value(), ecc.Marker());
    if (!ecc.InUse() || ecc.Address() < dwEntryAddr || ecc.Address() >= dwEntryAddr + otp::kVDEntrySize) continue;
    otp::VDEntry e;
    OTPRead(otp::VDEntryAddress(nIndex), otp::kVDEntrySize, e.b);
    RetireByte(otp::VDEntryAddress(nIndex) + 4, e.Flag());
    RetireByte(otp::ECCEntryAddress(k) + 3, ecc.Marker());
    return 0;
  }
  return 1;
}

bool CMpFlow_OTP::MP_CheckOTPWriteInValid(DWORD dwStart) {
  CTraceLog trace(L"CMpFlow_OTP::MP_CheckOTPWriteInValid", 1, TRACE_CAT_OTP);
  const int nLen = std::min(static_cast<int>(kAbnormalWindow), static_cast<int>(otp::kCodeAreaSize) - static_cast<int>(dwStart));
  if (nLen < static_cast<int>(kAbnormalRun)) return false;
  std::vector<BYTE> buf(static_cast<size_t>(nLen), 0);
  OTPRead(dwStart, static_cast<DWORD>(nLen), buf.data());
  DWORD run = 0;
  for (int i = 0; i < nLen; ++i) {
    run = buf[static_cast<size_t>(i)] ? run + 1 : 0;
    if (run < kAbnormalRun) continue;
    CTraceLog::Print(trace, L"OTP wAddr 0x%x abnormal\n", dwStart + static_cast<DWORD>(i) + 1 - kAbnormalRun);
    return true;
  }
  return false;
}

void CMpFlow_OTP::MP_OTPInit() {
  std::fill(std::begin(m_byECCNo), std::end(m_byECCNo), BYTE{0});
  std::fill(std::begin(m_byFailValue), std::end(m_byFailValue), BYTE{0});
  std::fill(std::begin(m_bFailFlag), std::end(m_bFailFlag), 0);
  std::fill(std::begin(m_wFailAddr), std::end(m_wFailAddr), WORD{0xFFFF});
}

int CMpFlow_OTP::MP_OTPGetTotalErrorNum(DWORD dwStart, DWORD dwLen) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPGetTotalErrorNum", 1, TRACE_CAT_OTP);
  std::fill(std::begin(m_byECCTable), std::end(m_byECCTable), BYTE{0xFF});
  OTPRead(otp::kECCTable, otp::kECCTableSize, m_byECCTable);
  m_uActualECCNum = 8;
  m_uVirtualECCNum = 0;
  m_uSubECCNum = 0;
  int nPlace = 0;
  for (int k = 0; k < otp::kECCEntries; ++k) {
    const otp::ECCEntry e = otp::ECCEntryOf(m_byECCTable, k);
    CTraceLog::Print(trace, L"ECC Data 0x%x  %d %d\n", e.Address(), e.Value(), e.Marker());
    if (e.Blank()) {
      ++m_uVirtualECCNum;
    } else if (!e.InUse()) {
    } else if (e.Address() < dwStart) {
      if (m_uActualECCNum == 0) continue;
      m_byECCNo[nPlace++] = static_cast<BYTE>(k + 1);
      --m_uActualECCNum;
      CTraceLog::Print(trace, L"m_uActualECCNum is %d\n", m_uActualECCNum);
      CTraceLog::Print(trace, L"i is %d\n", k + 1);
      CTraceLog::Print(trace, e.Value() ? L"--------\n" : L"----\n");
    } else if (e.Value() != 0) {
    } else if (e.Address() < dwStart + dwLen) {
      ++m_uVirtualECCNum;
    } else if (e.Address() < otp::kCodeAreaSize) {
      ++m_uSubECCNum;
    }
  }
  CTraceLog::Print(trace, L"m_uActualECCNum is %d m_uVirtualECCNum is %d m_uSubECCNum %d\n", m_uActualECCNum,
                   m_uVirtualECCNum, m_uSubECCNum);
  return 1;
}

void CMpFlow_OTP::MP_OTPConvertBinaryData(DWORD dwStart, DWORD dwLen, BYTE* pData) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPConvertBinaryData", 1, TRACE_CAT_OTP);
  OTPRead(otp::kECCTable, otp::kECCTableSize, m_byECCTable);
  for (int k = 0; k < otp::kECCEntries; ++k) {
    const otp::ECCEntry e = otp::ECCEntryOf(m_byECCTable, k);
    if (!e.InUse() || e.Value() != 0 || e.Address() < dwStart || e.Address() - dwStart >= dwLen) continue;
    CTraceLog::Print(trace, L"ErrAddr 0x%04x\n", e.Address());
    BYTE byOTP = 0;
    OTPRead(e.Address(), 1, &byOTP);
    BYTE& b = pData[e.Address() - dwStart];
    b = MP_ChangeBinaryData(byOTP, b, e.Address());
    CTraceLog::Print(trace, L"Change Data\n");
  }
}

BYTE CMpFlow_OTP::MP_ChangeBinaryData(BYTE byOTP, BYTE byImage, WORD wAddr) {
  CTraceLog trace(L"CMpFlow_OTP::MP_ChangeBinaryData", 1, TRACE_CAT_OTP);
  CTraceLog::Print(trace, L"byBinaryData is 0x%02x byOTPData is 0x%02x\n", byImage, byOTP);
  BYTE changed = byImage;
  for (int bit = 0; bit < 8; ++bit) {
    if (!(byOTP & (1 << bit))) continue;
    changed = static_cast<BYTE>(changed & ~(1 << bit));
    CTraceLog::Print(trace, L"byTestBit TRUE\n");
  }
  MP_OTPReduceErrNum(wAddr, byImage);
  CTraceLog::Print(trace, L"byBinaryData is 0x%02x\n", changed);
  return changed;
}

void CMpFlow_OTP::MP_OTPReduceErrNum(WORD wAddr, BYTE byValue) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPReduceErrNum", 1, TRACE_CAT_OTP);
  CTraceLog::Print(trace, L"Before m_uExecECCNum is %d\n", m_uExecECCNum);
  if (m_uExecECCNum) --m_uExecECCNum;  // never below 0: it is the device's budget
  CTraceLog::Print(trace, L"After m_uExecECCNum is %d\n", m_uExecECCNum);
  CTraceLog::Print(trace, L"Before m_uTotalErrorNum is %d\n", m_uTotalErrorNum);
  ++m_uTotalErrorNum;
  CTraceLog::Print(trace, L"After m_uTotalErrorNum is %d\n", m_uTotalErrorNum);
  for (int i = 0; i < kFailSlots; ++i) {
    CTraceLog::Print(trace, L"index i is %d\n", i);
    if (m_bFailFlag[i]) continue;
    CTraceLog::Print(trace, L"index j is %d\n", i);
    m_wFailAddr[i] = wAddr;
    m_byFailValue[i] = byValue;
    m_bFailFlag[i] = 1;
    CTraceLog::Print(trace, L"Record ECC m_wFailAddr 0x%04x m_byFailValue 0x%02x\n", wAddr, byValue);
    return;
  }
}

int CMpFlow_OTP::MP_OTPWriteWithRetry(DWORD dwAddr, DWORD dwLen, DWORD dwBudget, const BYTE* pData) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPWriteWithRetry", 1, TRACE_CAT_OTP);
  if (!MP_OTPWriteEnale()) return otpid::Fail(otpid::kLocked);
  const BOOL bWritten = OTPWrite(dwAddr, static_cast<WORD>(dwBudget), dwLen, pData);
  return MP_OTPAnalyzeECC(dwAddr, pData, bWritten);
}

int CMpFlow_OTP::MP_OTPAnalyzeECC(DWORD dwChunk, const BYTE* pData, BOOL bWritten) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPAnalyzeECC", 1, TRACE_CAT_OTP);
  BYTE r[19];
  // No report, or a refused command that reports nothing failed: the chunk
  // never reached the OTP.
  if (!ReadFailReport(r) || (!bWritten && r[0] == 0)) return otpid::Fail(otpid::kWriteFail);
  m_uCurErrorNum = r[0];
  CTraceLog::Print(trace, L"Before m_uCurErrorNum is %d\n", m_uCurErrorNum);
  // The report holds nine places, whatever its count says.
  const auto listed = [&] { return std::min<int>(static_cast<int>(m_uCurErrorNum), kReportPlaces); };
  for (int i = 0; i < kFailSlots; ++i) {
    if (!m_bFailFlag[i]) continue;
    for (int k = 0; k < listed(); ++k) {
      if (ReportAddress(r, k) != m_wFailAddr[i]) continue;
      CTraceLog::Print(trace, L"Reduant Addr Again\n");
      --m_uCurErrorNum;
      break;
    }
  }
  CTraceLog::Print(trace, L"After m_uCurErrorNum is %d\n", m_uCurErrorNum);
  if (m_uCurErrorNum == 0) {
    CTraceLog::Print(trace, L"No Error Num\n");
    return 1;
  }
  if (m_uCurErrorNum > m_uExecECCNum) {
    m_wCurAddr = StopAddress(r);
    CTraceLog::Print(trace, L"m_uCurErrorNum > m_uExecECCNum\n");
    CTraceLog::Print(trace, L"m_wCurAddr is 0x%x\n", m_wCurAddr);
    return otpid::Fail(otpid::kErrorsExceed);
  }
  CTraceLog::Print(trace, L"Before m_uExecECCNum is %d\n", m_uExecECCNum);
  m_uExecECCNum -= m_uCurErrorNum;
  CTraceLog::Print(trace, L"After m_uExecECCNum is %d\n", m_uExecECCNum);
  CTraceLog::Print(trace, L"Before m_uTotalErrorNum is %d\n", m_uTotalErrorNum);
  m_uTotalErrorNum += m_uCurErrorNum;
  CTraceLog::Print(trace, L"After m_uTotalErrorNum is %d\n", m_uTotalErrorNum);
  const int nListed = listed();
  for (int k = 0; k < nListed; ++k) {
    const WORD wAddr = ReportAddress(r, k);
    if (std::any_of(std::begin(m_wFailAddr), std::end(m_wFailAddr), [&](WORD a) { return a == wAddr; })) continue;
    const auto free = std::find(std::begin(m_bFailFlag), std::end(m_bFailFlag), 0);
    if (free == std::end(m_bFailFlag)) break;
    if (wAddr < m_wStartAddr || wAddr >= m_wStartAddr + m_dwWriteLen) {
      CTraceLog::Print(trace, L"Invalid Addr\n");
      m_wCurAddr = StopAddress(r);
      return otpid::Fail(otpid::kFailAddress);
    }
    const auto slot = free - std::begin(m_bFailFlag);
    m_wFailAddr[slot] = wAddr;
    // The byte meant for the address (pData is the chunk at dwChunk).
    m_byFailValue[slot] = pData[static_cast<std::ptrdiff_t>(wAddr) - static_cast<std::ptrdiff_t>(dwChunk)];
    m_bFailFlag[slot] = 1;
    CTraceLog::Print(trace, L"Record ECC m_wFailAddr 0x%04x m_byFailValue 0x%02x\n", wAddr, m_byFailValue[slot]);
    if (--m_uCurErrorNum == 0) return 1;
  }
  return 1;
}
