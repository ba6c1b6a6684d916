// What the SPI-flash layers share: the write-protect wiring of each chip
// family, the device address of an image offset, the progress bands, the
// chunk loop and the current IC type.
#pragma once
#include <win/types.h>

#include <span>

#include "flows/ChipSets.h"
#include "flows/SpiFlashChunks.h"

// Status ids of the SPI-flash flows.
namespace spiid {
inline constexpr INT32 kResetFail = 41512;
inline constexpr INT32 kImageNotBuilt = 41702;
inline constexpr INT32 kReadFail = 41704;
inline constexpr INT32 kEraseFail = 41705;
inline constexpr INT32 kWriteFail = 41706;
inline constexpr INT32 kNoMemory = 41708;
inline constexpr INT32 kCompareFail = 41709;
inline constexpr INT32 kProtectOffFail = 41710;
inline constexpr INT32 kProtectOnFail = 41711;
inline constexpr INT32 kTagFail = 41712;
inline constexpr INT32 kBlankFail = 41717;
inline constexpr INT32 kWaitReset = 41718;
inline constexpr INT32 kErasing = 41719;
inline constexpr INT32 kCheckEmpty = 41720;
inline constexpr INT32 kDownload = 41721;
inline constexpr INT32 kVerify = 41722;
inline constexpr INT32 kWriteTag = 41723;
inline constexpr INT32 kResetNewCode = 41724;
inline constexpr INT32 kRead = 41735;
inline constexpr INT32 kEepReadFail = 41802;
inline constexpr INT32 kEepEraseFail = 41803;
inline constexpr INT32 kEepWriteFail = 41804;
inline constexpr INT32 kEepReadPass = 41851;
inline constexpr INT32 kEepErasePass = 41852;
inline constexpr INT32 kEepUpdatePass = 41853;
inline constexpr INT32 kEepDownloadPass = 41854;
inline constexpr INT32 kNotCacheMode = 41935;
inline constexpr INT32 kCodeTooLong = 41917;
inline constexpr INT32 kEcdsaFail = 42042;
}  // namespace spiid

namespace spiband {
inline constexpr DWORD kEraseDone = 5;
inline constexpr ProgressBand kBlank = {5, 30};
inline constexpr ProgressBand kWrite = {35, 30};
inline constexpr ProgressBand kVerify = {65, 30};
inline constexpr ProgressBand kRead = {10, 80};
}  // namespace spiband

// One register pair that drives the flash's WP# line: set in both to release
// the protection; set in the first and clear in the second to protect.
struct SpiWpPass {
  DWORD dwFirst;
  DWORD dwSecond;
  BYTE byBit;
};
// The passes of a group (group D: the variant or not).
std::span<const SpiWpPass> SpiWriteProtectPasses(WriteProtectGroup group, bool bVariant);

// ((b1 & 0xF0) << 8) | b0: the class key with the revision nibble of b0.
constexpr WORD ChipKeyWithRevision(ChipIdPair id) { return static_cast<WORD>(((id.b1 & 0xF0) << 8) | id.b0); }
// The group E chip whose ROM entry differs between its two revisions.
inline constexpr WORD kBankChipRev1 = 0x1051;
inline constexpr WORD kBankChipRev2 = 0x1052;

// The IC type of the current IC-type INI (0 without one).
BYTE CurrentICType();
// "TagAddress" of the current IC-type INI (0 when absent).
DWORD CurrentTagAddress();
// Where an image offset goes in the flash for an IC type.
DWORD SpiDeviceAddress(BYTE byICType, DWORD dwOffset, DWORD dwLen);
// IC types whose image sits behind the ROM's own code (full reads, no sampling).
bool IsOffsetICType(BYTE byICType);

// Set by the console mode; the dialog leaves it 0.
extern int g_bCmdLineMode;
