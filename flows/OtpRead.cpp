// The OTP reads: ranges in chunks, the ECC corrections, the lock test, and
// the dump of the latest blocks as one image.
#include <algorithm>
#include <span>

#include "config/ConfigBlock.h"
#include "config/FileUtil.h"
#include "flows/OTPInfo.h"
#include "flows/SpiFlash.h"
#include "flows/SpiFlashChunks.h"
#include "flows/TraceLog.h"

namespace {

constexpr ProgressBand kReadBand{10, 80};
constexpr DWORD kOtpChunk = 4096;
// Byte 2's block kind of an image that holds the code and the configuration.
constexpr BYTE kCombinedBlockKind = 2;

// The records of a block between its global header and its total length.
BYTE CountRecords(std::span<const BYTE> block) {
  const size_t end = std::min<size_t>(block.size(), GetLE16(&block[3]));
  int n = 0;
  for (size_t at = CDescGlobal::kSize; at < end && n < 0xFF; ++n) {
    RecordHeader hdr;
    if (!ReadRecordHeader(block.subspan(at, end - at), hdr)) break;
    at += hdr.wLength;
  }
  return static_cast<BYTE>(n);
}

}  // namespace

int CMpFlow_OTP::OTP_ReadEx_Cmd2(DWORD dwStart, DWORD dwLen, BYTE* pBuf, int bProgress) {
  CTraceLog trace(L"CMpFlow_OTP::OTP_ReadEx_Cmd2", 1, TRACE_CAT_FLOW);
  const std::optional<ProgressBand> band = bProgress ? std::optional(kReadBand) : std::nullopt;
  return RunChunks(otpid::kReadPhase, band, dwLen,
                   [&](DWORD o, DWORD n) { return OTPRead(dwStart + o, n, pBuf + o) == 1; }, kOtpChunk);
}

int CMpFlow_OTP::OTP_Veriry_Cmd2(DWORD dwStart, DWORD dwLen, BYTE* pBuf) {
  CTraceLog trace(L"CMpFlow_OTP::OTP_Veriry_Cmd2", 1, TRACE_CAT_FLOW);
  return RunChunks(otpid::kReadPhase, std::nullopt, dwLen,
                   [&](DWORD o, DWORD n) { return OTPRead(dwStart + o, n, pBuf + o) == 1; }, kOtpChunk);
}

int CMpFlow_OTP::MP_OTPGetCorrectCodeData(DWORD dwStart, DWORD dwLen, BYTE* pBuf) {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPGetCorrectCodeData", 1, TRACE_CAT_OTP);
  int nAllRead = 1;
  for (int i = 0; i < otp::kECCEntries; ++i) {
    otp::ECCEntry e;
    if (OTPRead(otp::ECCEntryAddress(i), otp::kECCEntrySize, e.b) != 1) {
      nAllRead = 0;
      continue;
    }
    if (e.InUse() && e.Address() >= dwStart && e.Address() - dwStart < dwLen) pBuf[e.Address() - dwStart] = e.Value();
  }
  return nAllRead;
}

int CMpFlow_OTP::MP_OTPWriteEnale() {
  CTraceLog trace(L"CMpFlow_OTP::MP_OTPWriteEnale", 1, TRACE_CAT_OTP);
  DelayOneMicrosecond(0);
  if (ReadRegByte(otp::kLockRegister, 0xFF) & otp::kLockBit) {
    CTraceLog::Print(trace, L"Lock\n");
    return 0;
  }
  CTraceLog::Print(trace, L"Not Lock\n");
  return 1;
}

int COTPInfo::OTP_Read() {
  CTraceLog trace(L"COTPInfo::OTP_Read", 0, TRACE_CAT_FLOW);
  if (!MP_OpenRomDevice()) return 0;
  // The code block with progress, then the config block; each from its own
  // entry, so blocks of one length are not taken for each other.
  constexpr OtpVDKind kKinds[] = {kVDKindCode, kVDKindConfig};
  ByteBuffer blocks[2];
  for (int k = 0; k < 2; ++k) {
    // An entry that could not be read may be the latest block: no dump without it.
    bool bAllRead = false;
    const otp::VDEntry e = MP_GetLastVDBlock(kKinds[k], &bAllRead);
    if (!bAllRead) return otpid::Fail(otpid::kReadFail);
    if (e.Length() == 0) continue;
    // Shorter than its header or past the code area: the table is damaged.
    if (e.Length() < simotp::kHeaderSize || e.Address() + e.Length() > otp::kCodeAreaSize)
      return otpid::Fail(otpid::kReadFail);
    blocks[k].assign(e.Length(), 0xFF);
    if (!OTP_ReadEx_Cmd2(e.Address(), e.Length(), blocks[k].data(), kKinds[k] == kVDKindCode) ||
        !MP_OTPGetCorrectCodeData(e.Address(), e.Length(), blocks[k].data()))
      return otpid::Fail(otpid::kReadFail);
  }
  const ByteBuffer& code = blocks[0];
  const ByteBuffer& config = blocks[1];
  if (code.empty() && config.empty()) return otpid::Fail(otpid::kCodeNotExist);

  ByteBuffer image = code.empty() ? config : code;
  if (!code.empty() && !config.empty()) {
    image.insert(image.end(), config.begin() + simotp::kHeaderSize, config.end());
    PutLE16(&image[3], static_cast<WORD>(image.size()));
    CDescGlobal header;
    header.Parse(config);
    image[2] = static_cast<BYTE>((header.m_dwICType << 3) | kCombinedBlockKind);
    // The records the image holds, so that it parses as the image it came from.
    image[5] = CountRecords(image);
  }
  if (!AllocReadBuffer(static_cast<DWORD>(image.size()))) return otpid::Fail(otpid::kMallocFail);
  std::copy(image.begin(), image.end(), m_vecReadBack.begin());

  PostToMainWnd(WM_MP_STATUS, otpid::kResetPhase, 0);
  if (!MP_ResetAndReopen(9, 0)) return otpid::Fail(otpid::kStopped);
  if (!g_bCmdLineMode) SaveReadBuffer();
  PostToMainWnd(WM_MP_PROGRESS, 100, 0);
  PostToMainWnd(WM_MP_PASS, otpid::kReadPass, 0);
  return 1;
}

// A dump whose file was not written is no dump: 0, with its own status.
int COTPInfo::Silence_OTPReadBin(const CString& strPath) {
  CTraceLog trace(L"COTPInfo::Silence_OTPReadBin", 0, TRACE_CAT_FLOW);
  if (!OTP_Read()) return 0;
  if (CreateDirectories(strPath) && WriteBinaryFile(strPath, m_vecReadBack.data(), GetReadBackSize()) == 1) return 1;
  g_nLastStatus = otpid::kWriteFileFail;
  return 0;
}

int COTPInfo_USB::Erase() {
  g_nLastStatus = kStatusNotSupport;
  return 0;
}
