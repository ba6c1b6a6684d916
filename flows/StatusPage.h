// Reading the device's status pages: which code-information entry of page 0
// is active, the code kind, and the version words and text from page 0 or
// page 128. Plain functions on the bytes, so the texts are tested without a
// device.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <array>

inline constexpr DWORD kStatusPage0Size = 104;
inline constexpr DWORD kStatusPage128 = 0x80;
inline constexpr DWORD kStatusPage128Size = 0x20;

using StatusPage0 = std::array<BYTE, kStatusPage0Size>;
using StatusPage128 = std::array<BYTE, kStatusPage128Size>;

// The boot-mode bytes of registers 0xC2A8 / 0xC2A6.
inline constexpr BYTE kBootModeRom = 0x00;
inline constexpr BYTE kBootModeSpi = 0x08;
inline constexpr BYTE kBootModeRomOtp = 0x10;
inline constexpr BYTE kBootModeSpiOtp = 0x18;
inline constexpr BYTE kBootModeRomSpi = 0x20;

// Entry B (0x48) when A's (0x40) low nibble is 0 and B's is neither 0 nor
// 0xB; otherwise entry A. Eight bytes.
const BYTE* ActiveCodeEntry(const StatusPage0& page);
// 1 when the active entry's high nibble is 2, 2 when it is 3, else 0.
int CodeKindOf(const StatusPage0& page);

BYTE StatusPageCodeByte(const StatusPage0& page);
WORD StatusPageCodeWord(const StatusPage0& page);
void StatusPageCodeInfo(const StatusPage0& page, BYTE out[8]);

// Boot modes 0x10, 0x18 and 0x20 take their version from page 128.
bool IsPage128BootMode(BYTE byBootMode);
// "ROM", "SPI", "ROM&&OTP", "SPI&&OTP", "ROM&&SPI", else "Unknown".
const wchar_t* BootModeText(BYTE byBootMode);

struct DeviceVersion {
  WORD wWords[6] = {};
  CString strText;
  int nCodeKind = 0;  // 0 when the page-128 source did not ask for it
};
// The version by the source table: page 128 for its boot modes, else by the
// code kind (CodeKindOf page 0, as the device reported it when asked).
DeviceVersion ReadDeviceVersion(const StatusPage0& page0, const StatusPage128& page128, BYTE byBootMode,
                                int nCodeKind);
// "0x%02X-%02X%02X-%02X%02X" of bytes 3 to 7 of the active entry.
CString CodeInfoText(const StatusPage0& page0);
// The device-information variants: the version text and "-VID%04X&&PID%04X".
CString WithVidPid(const CString& strVersion, WORD wVid, WORD wPid);
