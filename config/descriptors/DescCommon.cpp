/*
 * Supplies the field tables and defaults for the small little-endian records, and the constructors
 * that bind each class to its layout. Parsing, building and field access all run in CDescFixed
 * from these tables. Setters change only the stored record; the bytes reach a block when Build
 * runs.
 */
#include "config/descriptors/DescCommon.h"

namespace {

// The position in a table is the index given to Field and SetField, so reordering entries changes
// what the accessors return.
constexpr FieldSpec kVidPidFields[] = {{2, 2}, {4, 2}, {6, 2}};
constexpr FixedLayout kVidPid{DT_VIDPID, 8, ByteOrder::Little, kVidPidFields, {}, {}};

constexpr FieldSpec kHwApFields[] = {{2, 2}, {4, 2}};
constexpr FixedLayout kHwAp{DT_HWAP_VERSION, 6, ByteOrder::Little, kHwApFields, {}, {}};

constexpr FieldSpec kValueFields[] = {{2, 1}};
constexpr FixedLayout kEepInfo{DT_EEP_INFO, 3, ByteOrder::Little, kValueFields, {}, {}};
constexpr FixedLayout kBankCopy{DT_BANK_COPY_INFO, 3, ByteOrder::Little, kValueFields, {}, {}};
constexpr FixedLayout kForceUpdate{DT_FORCE_UPDATE_INFO, 3, ByteOrder::Little, kValueFields, {}, {}};

constexpr FieldSpec kSlbFields[] = {{2, 1}, {3, 1}, {4, 4}, {8, 2}, {10, 1}, {11, 1}, {12, 1}, {13, 2}};
// Thirteen bytes fill record bytes 2 to 14. Read little-endian, bytes 4-7 (00 02 00 00) make 0x200
// and bytes 8-9 (05 00) make 5.
constexpr BYTE kSlbDefaults[] = {0x01, 0x03, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00, 0xFF, 0x01, 0x01, 0x01, 0x00};
constexpr FixedLayout kSlb{DT_SLB, 15, ByteOrder::Little, kSlbFields, kSlbDefaults, {}};

}  // namespace

CDescVIDPID::CDescVIDPID() : CDescFixed(kVidPid) {}

void CDescVIDPID::SetIds(WORD vid, WORD pid, WORD thirdId) {
  SetField(0, vid);
  SetField(1, pid);
  SetField(2, thirdId);
}

CDescHWAPVersion::CDescHWAPVersion() : CDescFixed(kHwAp) {}

void CDescHWAPVersion::Set(WORD hwApId, WORD version) {
  SetField(0, hwApId);
  SetField(1, version);
}

CDescEEPInfo::CDescEEPInfo() : CDescHeaderValue(kEepInfo) {}
CDescBankCopyInfo::CDescBankCopyInfo() : CDescHeaderValue(kBankCopy) {}
CDescForceUpdateInfo::CDescForceUpdateInfo() : CDescHeaderValue(kForceUpdate) {}
CDescSLB::CDescSLB() : CDescFixed(kSlb) {}
