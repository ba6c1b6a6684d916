// The OTP download: the image split into its VD code and config blocks, each
// written by the engine, then the reset into the new code; and the console
// forms that take a file.
#include <algorithm>

#include "config/ConfigBlock.h"
#include "flows/OTPInfo.h"
#include "flows/ResetOption.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"

#include <win/console.h>

namespace {

constexpr size_t kHeader = simotp::kHeaderSize;
constexpr BYTE kCodeBlockKind = 3;
constexpr BYTE kConfigBlockKind = 1;
constexpr BYTE kCodeBlockCount = 3;

// The header of a block made from the image's: its kind, length and count.
void PatchHeader(ByteBuffer& block, BYTE byIcType, BYTE byKind, BYTE byCount) {
  block[2] = static_cast<BYTE>(byIcType << 3 | byKind);
  PutLE16(&block[3], static_cast<WORD>(block.size()));
  block[5] = byCount;
}

}  // namespace

void COTPInfo::ClearPublished() {
  g_byOTPVDKind = kVDKindConfig;
  g_pOTPVDBlock = nullptr;
  g_wOTPVDBlockLen = 0;
}

int COTPInfo::MakeVDBlock(int nKind) {
  CTraceLog trace(L"COTPInfo::MakeVDBlock", 0, TRACE_CAT_FLOW);
  return MakeVDBlockOf(m_vecFileImage, nKind);
}

int COTPInfo::MakeVDBlockBuiltIn(int nKind) {
  CTraceLog trace(L"COTPInfo::MakeVDBlockBuiltIn", 0, TRACE_CAT_FLOW);
  return MakeVDBlockOf(m_vecBuiltinImage, nKind);
}

int COTPInfo::MakeVDBlockOf(const ByteBuffer& image, int nKind) {
  CConfigBlock block;
  const CDescGlobal* header = block.Load(image);
  if (!header || header->m_byTag != CConfigBlock::kValidTag) return kVDBlockUnusable;
  bool bCode = false, bConfig = false;
  size_t n = 0;
  const WalkResult walk = block.WalkDescriptors([&](CDescriptor& record) {
    WinPrintf(L"Find descriptor 0x%02X\n", record.Type());
    if (record.Type() == DT_SMALL_CACHE_CODE) {
      bCode = true;
      n = record.RecordSize();
    } else {
      bConfig = true;
    }
    return true;
  });
  if (walk.end == WalkEnd::Corrupt) {
    WinPrintf(L"Config file corrupted\r\n");
    return kVDBlockUnusable;
  }
  const size_t total = header->m_wTotalLength;
  // The file must hold the block and the block its header and code record.
  if (total > image.size() || total < kHeader + (bCode ? n : 0)) return kVDBlockUnusable;
  ByteBuffer made;
  if (nKind == kVDBlockCode && bCode) {
    if (kHeader + n > otp::kCodeAreaSize) return kVDBlockUnusable;
    made.assign(kHeader + n, 0xFF);
    std::copy_n(image.begin(), kHeader + n, made.begin());
    PatchHeader(made, m_byFwICType, kCodeBlockKind, kCodeBlockCount);
  } else if (nKind == kVDBlockConfig && bConfig) {
    const size_t skip = bCode ? n : 0;
    if (total - skip > otp::kCodeAreaSize) return kVDBlockUnusable;
    made.assign(total - skip, 0xFF);
    std::copy_n(image.begin(), kHeader, made.begin());
    std::copy(image.begin() + static_cast<std::ptrdiff_t>(kHeader + skip),
              image.begin() + static_cast<std::ptrdiff_t>(total), made.begin() + kHeader);
    if (bCode) PatchHeader(made, m_byFwICType, kConfigBlockKind, static_cast<BYTE>(image[5] + 1));
  }
  ByteBuffer& buffer = nKind == kVDBlockCode ? m_vecVDCodeBlock : m_vecVDConfigBlock;
  DWORD& length = nKind == kVDBlockCode ? m_dwVDCodeBlockLen : m_dwVDConfigBlockLen;
  const int result = made.empty() ? kVDBlockNone : kVDBlockMade;
  if (result == kVDBlockMade) {
    buffer = std::move(made);
    length = static_cast<DWORD>(buffer.size());
    m_vecWorkImage = buffer;
  }
  g_byOTPVDKind = nKind == kVDBlockCode ? kVDKindCode : kVDKindConfig;
  g_pOTPVDBlock = buffer.empty() ? nullptr : buffer.data();
  g_wOTPVDBlockLen = static_cast<WORD>(std::min<DWORD>(length, static_cast<DWORD>(buffer.size())));
  m_nUsedOTPBytes = g_wOTPVDBlockLen;
  return result;
}

// An image that gives no block writes nothing, and that is no download.
int COTPInfo::WriteBlocksOf(int (COTPInfo::*make)(int), std::initializer_list<int> kinds) {
  bool bWrote = false;
  for (int kind : kinds) {
    ClearPublished();
    const int made = (this->*make)(kind);
    if (made == kVDBlockNone) continue;
    if (made == kVDBlockUnusable) return otpid::Fail(otpid::kBadBlock);
    PostToMainWnd(WM_MP_STATUS, otpid::kDownloadPhase, 0);
    if (!OTP_CheckSpaceAndUpdate(g_pOTPVDBlock, g_wOTPVDBlockLen)) return 0;
    bWrote = true;
  }
  return bWrote ? 1 : otpid::Fail(otpid::kBadBlock);
}

namespace {
// With bit 0 of the reset option, the reset into the new code; 0 when it failed.
int ResetIntoCode(CMpFlow& flow, const CTraceLog& trace) {
  if (!(g_dwResetOption & kResetOptNewCode)) return 1;
  PostToMainWnd(WM_MP_STATUS, otpid::kResetPhase, 0);
  if (flow.MP_ResetAndReopen(9, 0)) return 1;
  CTraceLog::Print(trace, L"Device ResetToRom Fail\n");
  return otpid::Fail(otpid::kStopped);
}
}  // namespace

int COTPInfo::OTP_ForNormalDownload() {
  CTraceLog trace(L"COTPInfo::OTP_ForNormalDownload", 0, TRACE_CAT_FLOW);
  if (!WriteBlocksOf(&COTPInfo::MakeVDBlock, {kVDBlockCode, kVDBlockConfig})) return 0;
  return ResetIntoCode(*this, trace);
}

int COTPInfo::OTP_ForConfigDownload() {
  CTraceLog trace(L"COTPInfo::OTP_ForConfigDownload", 0, TRACE_CAT_FLOW);
  if (!WriteBlocksOf(&COTPInfo::MakeVDBlock, {kVDBlockConfig})) return 0;
  return ResetIntoCode(*this, trace);
}

int COTPInfo::OTP_Download() {
  CTraceLog trace(L"COTPInfo::OTP_Download", 0, TRACE_CAT_FLOW);
  INT32 status = otpid::kDownloadPass;
  if (!PreActionForOmbrix(status)) return otpid::Fail(status);
  int result = MP_OpenRomDevice();
  if (result) result = OTP_ForNormalDownload();
  if (result == 1) {
    PostToMainWnd(WM_MP_PROGRESS, 100, 0);
    PostToMainWnd(WM_MP_PASS, otpid::kDownloadPass, 0);
  }
  ClearPublished();
  if (!g_bCmdLineMode) MP_RefreshVersionText();
  return result;
}

int COTPInfo::OTP_Update() {
  CTraceLog trace(L"COTPInfo::OTP_Update", 0, TRACE_CAT_FLOW);
  int result = MP_OpenRomDevice();
  if (result) result = WriteBlocksOf(&COTPInfo::MakeVDBlockBuiltIn, {kVDBlockCode, kVDBlockConfig});
  if (result) {
    if (!ResetIntoCode(*this, trace)) return 0;
    PostToMainWnd(WM_MP_PROGRESS, 100, 0);
    PostToMainWnd(WM_MP_PASS, otpid::kUpdatePass, 0);
  }
  ClearPublished();
  MP_RefreshVersionText();
  return result;
}

namespace {
int Refuse(const CTraceLog& trace, INT32 status, const wchar_t* text) {
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", text);
  return otpid::Fail(status);
}
}  // namespace

int COTPInfo::Silence_OTPWriteBin(const CString& strPath) {
  CTraceLog trace(L"COTPInfo::Silence_OTPWriteBin", 0, TRACE_CAT_FLOW);
  m_strFwPath = strPath;
  if (!LoadFileData()) return Refuse(trace, otpid::kLoadFail, L"Load File Data Fail!\n");
  if (!ParseFileData()) return Refuse(trace, otpid::kParseFail, L"Parse FW File Fail!\n");
  // Exactly this device's IC type: an OTP cannot take a near match back.
  if (m_byFwICType != CurrentICType()) return Refuse(trace, otpid::kNotThisDevice, L"Firmware is not for this device\n");
  return OTP_Download();
}

int COTPInfo::Silence_OTPWriteSNBin(const CString& strPath, const CString&) { return Silence_OTPWriteBin(strPath); }
