// What a download keeps from the device's flash: the type-0x50 long record
// of the configuration block at 0xF000 and the 4 KB block at 0x1F000. Every
// walk is bounded by its buffer and ends on a length that cannot be right;
// a step that cannot keep the data refuses the download before the erase.
#include <win/user.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "device/ZvCamApi.h"
#include "flows/FlashDownloadLists.h"
#include "flows/FlashInfo.h"
#include "flows/SpiFlash.h"

namespace {

constexpr DWORD kBlockAddress = 0xF000;
constexpr DWORD kBlockAreaEnd = 0x10000;
constexpr DWORD kKeptAddress = 0x1F000;
constexpr DWORD kAreaSize = 4096;
constexpr BYTE kSpiBlockKind = 0x55;
constexpr BYTE kLongMark = 0xFF;
constexpr BYTE kRecordType = 0x50;
constexpr size_t kCountAt = 5;
constexpr size_t kFirstRecord = 6;
constexpr size_t kLongHeader = 4;
constexpr size_t kPayloadCapacity = 16;
constexpr INT32 kParseFail = 41531;

struct Walk {
  bool ok = false;     // false: a record ran outside the block or had no length
  bool found = false;  // at is the type-0x50 long record
  size_t at = 0;       // else where the walk ended
  size_t length = 0;   // the found record's whole length
};

// At most the block's record count, from offset 6.
Walk WalkRecords(std::span<const BYTE> block) {
  Walk w;
  if (block.size() < kFirstRecord) return w;
  size_t at = kFirstRecord;
  for (unsigned i = 0; i < block[kCountAt]; ++i) {
    if (at >= block.size()) return w;
    size_t length = block[at];
    const bool isLong = block[at] == kLongMark;
    if (isLong) {
      if (block.size() - at < kLongHeader) return w;
      length = static_cast<size_t>(block[at + 2] | block[at + 3] << 8);
      if (length < kLongHeader) return w;
    }
    if (length < 2 || length > block.size() - at) return w;
    if (isLong && block[at + 1] == kRecordType) return {true, true, at, length};
    at += length;
  }
  return {true, false, at, 0};
}

enum class RecordRead { kCopied, kAbsent, kReadFailed };

RecordRead ReadRecord(CFlashInfo& flow, BYTE* pOut, WORD& wLen) {
  std::array<BYTE, kAreaSize> area{};
  if (flow.MP_SPIRead(kBlockAddress, kAreaSize, area.data()) != 1) return RecordRead::kReadFailed;
  if (area[0] != kSpiBlockKind) {
    MessageBoxW(nullptr, L"SPI code not exist.", L"Error", MB_OK);
    return RecordRead::kAbsent;
  }
  const Walk w = WalkRecords(area);
  if (!w.ok || !w.found) return RecordRead::kAbsent;
  const size_t payload = w.length - kLongHeader;
  if (wLen < payload) return RecordRead::kAbsent;
  std::memcpy(pOut, area.data() + w.at + kLongHeader, payload);
  wLen = static_cast<WORD>(payload);
  return RecordRead::kCopied;
}

int PostFail(INT32 status) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(status), 0);
  return 0;
}

}  // namespace

int CFlashInfo::ReadSPIConfigRecord(BYTE* pOut, WORD& wLen) {
  return ReadRecord(*this, pOut, wLen) == RecordRead::kCopied ? 1 : 0;
}

// The record overwrites one of the same length, or goes after the records
// into space that is still blank; anything else would spoil the image.
bool CFlashInfo::FFU_CopyConfigRecord(WORD wVid, WORD wPid) {
  if (!IsInFlashList(kCopyListResource, wVid, wPid)) return true;
  BYTE payload[kPayloadCapacity] = {};
  WORD len = sizeof payload;
  switch (ReadRecord(*this, payload, len)) {
    case RecordRead::kReadFailed: return PostFail(spiid::kReadFail);
    case RecordRead::kAbsent: return true;
    case RecordRead::kCopied: break;
  }
  if (GetFileImageSize() <= kBlockAddress) return PostFail(kParseFail);
  const std::span<BYTE> block(m_vecFileImage.data() + kBlockAddress,
                              std::min<DWORD>(GetFileImageSize(), kBlockAreaEnd) - kBlockAddress);
  const Walk w = WalkRecords(block);
  const size_t whole = len + kLongHeader;
  if (!w.ok) return PostFail(kParseFail);
  if (w.found && w.length != whole) return PostFail(kParseFail);
  if (!w.found) {
    const bool fits = whole <= block.size() - w.at && block[kCountAt] < 0xFF;
    if (!fits || !std::all_of(block.begin() + w.at, block.begin() + w.at + whole, [](BYTE b) { return b == 0xFF; }))
      return PostFail(kParseFail);
    ++block[kCountAt];
  }
  BYTE* p = block.data() + w.at;
  p[0] = kLongMark;
  p[1] = kRecordType;
  p[2] = static_cast<BYTE>(whole);
  p[3] = static_cast<BYTE>(whole >> 8);
  std::memcpy(p + kLongHeader, payload, len);
  return true;
}

bool CFlashInfo::FFU_KeepBlock(WORD wVid, WORD wPid) {
  if (!IsInFlashList(kKeepListResource, wVid, wPid)) return true;
  if (GetFileImageSize() < kKeptAddress + kAreaSize) return PostFail(kParseFail);
  std::array<BYTE, kAreaSize> kept{};
  if (MP_SPIRead(kKeptAddress, kAreaSize, kept.data()) != 1) return PostFail(spiid::kReadFail);
  std::copy(kept.begin(), kept.end(), m_vecFileImage.begin() + kKeptAddress);
  return true;
}
