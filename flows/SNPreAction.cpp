// The serial-number step before a download writes its image, and the short
// busy wait of the OTP lock test.
#include <algorithm>
#include <chrono>

#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "flows/EepromConfigInfo.h"
#include "flows/TraceLog.h"

namespace {

constexpr INT32 kSaveSnFail = 41713;
constexpr int kMemoryOtp = 6;

DWORD CurrentConfigSize() {
  ICTypeTableGuard lock(ICTypeTableLock());
  int v = 0;
  if (g_pICTypeIni) g_pICTypeIni->GetConfigSize(&v);
  return v > 0 ? static_cast<DWORD>(v) : 0;
}

// n bytes of 0xFF with the first bytes of the image; never copies past either.
ByteBuffer Resized(const ByteBuffer& image, DWORD n) {
  ByteBuffer out(n, 0xFF);
  std::copy_n(image.begin(), std::min<size_t>(n, image.size()), out.begin());
  return out;
}

}  // namespace

int CEepromConfigInfo::PreActionForOmbrix(INT32& nStatus) {
  CTraceLog trace(L"CEepromConfigInfo::PreActionForOmbrix", 0, TRACE_CAT_FLOW);
  const bool saveSn = GetConfigInt(static_cast<BYTE>(cfg::kSaveSn.def), cfg::kSection, cfg::kSaveSn.key) != 0;
  if (!saveSn) return 1;
  const bool otp = g_nMemoryType.load() == kMemoryOtp;
  auto fail = [&] {
    CTraceLog::PrintRaw(trace, L"----------------: ");
    CTraceLog::PrintRaw(trace, L"Save SN Fail\n");
    nStatus = kSaveSnFail;
    return 0;
  };

  // The pad never cuts: a longer image, or no configuration size, stays as it is.
  if (otp) {
    m_vecReadBack = m_vecFileImage;
    m_vecFileImage = Resized(m_vecReadBack, std::max<DWORD>(CurrentConfigSize(), GetFileImageSize()));
  }
  const CString strSN = m_strSN;
  const std::span<BYTE> image(m_vecFileImage);
  const bool byAddress = GetConfigInt(static_cast<BYTE>(cfg::kSnAddress.def), cfg::kSection, cfg::kSnAddress.key) != 0;
  const bool saved = byAddress ? SaveSNByAddress(image, strSN) : SaveSNByDescriptor(image, strSN);
  if (!saved) return fail();

  if (otp) {
    // An empty image cannot be downloaded.
    if (m_wDownloadLen == 0) return fail();
    m_vecFileImage = Resized(m_vecFileImage, m_wDownloadLen);
    m_vecReadBack.clear();
    m_vecReadBack.shrink_to_fit();
  }
  return 1;
}

void DelayOneMicrosecond(int) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const double ticksPerSecond = static_cast<double>(Clock::period::den) / Clock::period::num;
  while (static_cast<double>((Clock::now() - start).count()) * 1000000.0 / ticksPerSecond < 1.0) {
  }
}
