// File version information: GetFileVersionInfo*W and VerQueryValueW.
//
// The program's own file answers from its version resource (RT_VERSION 1).
// Any other file carries its block as the ASCII marker "VS_VERSION_INFO:"
// followed by key=value lines ("FileVersion=1.2.3.4"), ended by the first
// NUL byte. Either way the block holds the StringFileInfo texts of one
// translation (0x0409, 1200) and a VS_FIXEDFILEINFO whose file and product
// versions come from "FileVersion" and "ProductVersion" (a.b.c.d).
#pragma once
#include <win/types.h>

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DRV 0x00000003u

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD len, LPVOID data);
// subBlock: "\" (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (WORD language,
// WORD code page pairs) or "\StringFileInfo\040904b0\<name>" (a wide text;
// len counts its characters with the terminator).
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len);
