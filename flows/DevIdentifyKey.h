// The key of a device's built-in firmware, made from its list text
// "VID_%04X&PID_%04X&REV_%04X": "FFU_vvvv_pppp", and for the one board with
// two images an "H" or "L" after it by bit 0 of register 0xFEC7.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

// The register byte that chose the board's letter.
extern BYTE g_byHLSelect;

inline constexpr DWORD kRegBoardSelect = 0xFEC7;

// "FFU" and the text up to its last "&", every "VID" and "&PID" removed;
// "FFU" alone for a text without "&".
CString FirmwareKeyOf(const CString& strDevText);
// Whether the key is the two-image board's.
bool IsBoardVariantKey(const CString& strKey);
// The key with "H" (bit 0 of byHLSelect set) or "L" when it is the board's.
CString WithBoardLetter(const CString& strKey, BYTE byHLSelect);
