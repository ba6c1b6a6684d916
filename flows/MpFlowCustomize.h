// CMpFlow_Customize: the OTP space bookkeeping layer; it adds no data. An OTP
// device keeps its firmware as VD blocks in a 16224-byte code area, a table of
// 16 VD entries saying where each block lies and what it is, and a table of 16
// ECC entries that replace bytes which failed to program.
#pragma once
#include <afx/cstring.h>

#include <functional>

#include "config/SimulateOtp.h"
#include "flows/MpFlow4.h"

namespace otp {
inline constexpr DWORD kCodeAreaSize = 16224;
inline constexpr DWORD kVDTable = 16240;
inline constexpr DWORD kVDEntrySize = 5;
inline constexpr int kVDEntries = 16;
inline constexpr DWORD kECCTable = 16320;
inline constexpr DWORD kECCEntrySize = 4;
inline constexpr int kECCEntries = 16;
inline constexpr DWORD kECCTableSize = kECCEntrySize * kECCEntries;
inline constexpr DWORD kVDTableSize = kVDEntrySize * kVDEntries;
inline constexpr BYTE kCodeFlag = simotp::kCodeFlag;
inline constexpr BYTE kConfigFlag = simotp::kConfigFlag;
inline constexpr BYTE kRetiredFlag = 0xFF;
inline constexpr BYTE kECCInUse = 'Z';
inline constexpr BYTE kECCRetired = 0xFF;
inline constexpr DWORD kLockRegister = 0xFD0C;
inline constexpr BYTE kLockBit = 0x08;

constexpr DWORD VDEntryAddress(int n) { return kVDTable + kVDEntrySize * static_cast<DWORD>(n); }
constexpr DWORD ECCEntryAddress(int n) { return kECCTable + kECCEntrySize * static_cast<DWORD>(n); }

// Five bytes: address and length big-endian, then the flag.
struct VDEntry {
  BYTE b[kVDEntrySize] = {};
  WORD Address() const { return static_cast<WORD>(b[0] << 8 | b[1]); }
  WORD Length() const { return static_cast<WORD>(b[2] << 8 | b[3]); }
  BYTE Flag() const { return b[4]; }
  // Code, configuration, or retired: its range stays used.
  bool Used() const { return b[4] == kCodeFlag || b[4] == kConfigFlag || b[4] == kRetiredFlag; }
  bool Blank() const { return !(b[0] | b[1] | b[2] | b[3] | b[4]); }
};

// Four bytes: address big-endian, the byte's correct value, the marker.
struct ECCEntry {
  BYTE b[kECCEntrySize] = {};
  WORD Address() const { return static_cast<WORD>(b[0] << 8 | b[1]); }
  BYTE Value() const { return b[2]; }
  BYTE Marker() const { return b[3]; }
  bool InUse() const { return b[3] == kECCInUse; }
  bool Blank() const { return !(b[0] | b[1] | b[2] | b[3]); }
};
// Entry n of a copy of the whole ECC table.
ECCEntry ECCEntryOf(const BYTE (&table)[kECCTableSize], int n);
VDEntry VDEntryOf(const BYTE (&table)[kVDTableSize], int n);
}  // namespace otp

// The kind of a VD block as the scans and the published block name it.
enum OtpVDKind : BYTE { kVDKindConfig = 0, kVDKindCode = 1 };

// What the VD table says of the code area.
struct OtpSpace {
  int nUsed = 0;   // address + length of the top used entry
  int nFree = 0;   // of the code area, never below 0
  int nTimes = 0;  // downloads of the file image that still fit, never below 0
};

class CMpFlow_Customize : public CMpFlow4 {
 public:
  // The scans read one entry at a time, from entry 15 down; a failed read
  // leaves the entry as the read before it left it (zeros at first), so
  // without a device they find nothing.
  WORD MP_GetTopUsedVDLength();
  WORD MP_GetUsedVDAddressByLength(WORD wLen);
  int MP_GetFreeVDCount();
  WORD MP_GetLastVDBlockLength(OtpVDKind kind);
  // Either kind.
  WORD MP_GetVDBlockAddressByLength(WORD wLen);
  // 0 when one of the entry's five bytes is the address of an ECC entry,
  // whatever that entry's marker.
  int MP_OTPBlockValid(DWORD dwEntryAddr);
  // 0 also when no entry qualifies.
  int MP_FindTopValidVDEntry();
  // The used bytes; the usage text goes into the record's OTP text.
  int MP_GetOTPUsage();

  // The highest entry of the kind's flag (address and length of one entry);
  // pAllRead, when given, says whether every entry read on the way succeeded.
  otp::VDEntry MP_GetLastVDBlock(OtpVDKind kind, bool* pAllRead = nullptr);
  OtpSpace MP_ReadOTPSpace();
  // The console's report: three lines.
  static CString OTPReportText(const OtpSpace& space);
  // The identification's text, with or without a file image.
  static CString OTPUsageText(const OtpSpace& space, bool bWithImage);

 protected:
  // The index of the highest entry that matches, -1 when none; entry holds it.
  int FindVDEntry(const std::function<bool(const otp::VDEntry&)>& match, otp::VDEntry& entry,
                  bool* pAllRead = nullptr);
};
