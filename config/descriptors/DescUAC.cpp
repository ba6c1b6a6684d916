/*
 * Defines the UAC family's records as big-endian layouts with defaults, and leaves reading and
 * writing to CDescFixed. Two classes also hook into its Build through LimitFields, which forces
 * one byte into range just before the record is written.
 */
#include "config/descriptors/DescUAC.h"

#include <tv/vendor_constants.h>

#include <algorithm>

namespace {

constexpr ByteOrder BE = ByteOrder::Big;

// Bytes 4-11 have no field. The three later fields cover the vendor id, the product id and the
// last two bytes, whose default is 1.
constexpr FieldSpec kTopFields[] = {{2, 2}, {12, 2}, {14, 2}, {16, 2}};
constexpr BYTE kTopHead[] = {0x01, 0x00, 0x01, 0x01, 0x04, 0x04, 0x08, 0x1F, 0x00, 0x11,
                             HIBYTE(tv::kMakerVendorId), LOBYTE(tv::kMakerVendorId),
                             HIBYTE(tv::kDefaultProductId), LOBYTE(tv::kDefaultProductId),
                             0x00, 0x01};

constexpr FieldSpec kEpFields[] = {{2, 1}, {3, 2}, {5, 1}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 1}};
// Read through the table, the 16-bit defaults are 0x0080, 0x0003, 0x0201, 0x8100, 0x7F00 and 0. In
// the 16-byte variant, bytes 8-9 start as 0x0301 instead.
constexpr BYTE kEpHead[] = {0x01, 0x00, 0x80, 0x04, 0x00, 0x03, 0x02, 0x01, 0x81, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00};
// Types 68-70: the same without the last byte.
constexpr BYTE kEpShortHead[] = {0x01, 0x00, 0x80, 0x04, 0x00, 0x03, 0x03, 0x01, 0x81, 0x00, 0x7F, 0x00, 0x00, 0x00};
// Drops the ninth field at byte 16, which would lie outside a 16-byte record; index 8 is valid
// only for the 17-byte layouts.
constexpr std::span<const FieldSpec> kEpShortFields{kEpFields, 8};

constexpr BYTE kCodecHead[] = {0x01, 0x01, 0x10, 0x02, 0x04, 0x0F, 0x49, 0x08, 0x08, 0x80, 0x30, 0x01};
constexpr BYTE kSpdifHead[] = {0x02, 0x00, 0x40, 0x08, 0x00, 0x00};
constexpr FieldSpec kUartFields[] = {{6, 4}};
// The last four bytes are the field at 6: 0x00305700, or 3168000.
constexpr BYTE kUartHead[] = {0x02, 0x00, 0x01, 0x00, 0x00, 0x30, 0x57, 0x00};

constexpr FixedLayout kTop{DT_UAC_TOP, 18, BE, kTopFields, kTopHead, {}};
constexpr FixedLayout kEpa{DT_EPA_INFO, 17, BE, kEpFields, kEpHead, {}};
constexpr FixedLayout kEpb{DT_EPB_INFO, 17, BE, kEpFields, kEpHead, {}};
constexpr FixedLayout kEpc{DT_EPC_INFO, 17, BE, kEpFields, kEpHead, {}};
constexpr FixedLayout kEpg{DT_EPG_INFO, 16, BE, kEpShortFields, kEpShortHead, {}};
constexpr FixedLayout kEph{DT_EPH_INFO, 16, BE, kEpShortFields, kEpShortHead, {}};
constexpr FixedLayout kEpi{DT_EPI_INFO, 16, BE, kEpShortFields, kEpShortHead, {}};
constexpr FixedLayout kCodec{DT_INTER_CODEC_INFO, 14, BE, {}, kCodecHead, {}};
constexpr FixedLayout kSpdif{DT_INTER_SPDIF_INFO, 8, BE, {}, kSpdifHead, {}};
constexpr FixedLayout kUart{DT_INTER_UART_INFO, 10, BE, kUartFields, kUartHead, {}};
// No defaults and no fields: the ten bytes after the header start as zero and otherwise come from
// Parse.
constexpr FixedLayout kGpio{DT_GPIO_DRIVING_INFO, 12, BE, {}, {}, {}};

}  // namespace

CDescUACTop::CDescUACTop() : CDescFixed(kTop) {}
// Parse keeps the byte as read; the limit applies at Build, where 0 becomes 1 and 0x20 becomes 15.
// The default of 8 passes unchanged.
void CDescUACTop::LimitFields() { ByteAt(8) = std::clamp<BYTE>(ByteAt(8), 1, 15); }

CDescInterCodecInfo::CDescInterCodecInfo() : CDescFixed(kCodec) {}
// Same byte position, different range: 0 becomes 2 and 0xFF becomes 127, while the default 0x49
// (73) stays.
void CDescInterCodecInfo::LimitFields() { ByteAt(8) = std::clamp<BYTE>(ByteAt(8), 2, 127); }

CDescEPAInfo::CDescEPAInfo() : CDescFixed(kEpa) {}
CDescEPBInfo::CDescEPBInfo() : CDescFixed(kEpb) {}
CDescEPCInfo::CDescEPCInfo() : CDescFixed(kEpc) {}
CDescEPGInfo::CDescEPGInfo() : CDescFixed(kEpg) {}
CDescEPHInfo::CDescEPHInfo() : CDescFixed(kEph) {}
CDescEPIInfo::CDescEPIInfo() : CDescFixed(kEpi) {}
CDescInterSPDIFInfo::CDescInterSPDIFInfo() : CDescFixed(kSpdif) {}
CDescInterUartInfo::CDescInterUartInfo() : CDescFixed(kUart) {}
CDescGPIODrivingInfo::CDescGPIODrivingInfo() : CDescFixed(kGpio) {}
