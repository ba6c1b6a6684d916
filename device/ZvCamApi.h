// The flat device API: plain functions over the one current device of the
// process. Most take the caller's device handle first (the value
// ZvCam_SelectDevice returned; the forwarding functions do not use it).
// Flags: bit 0x20 forces the extension-unit carrier, bit 0x01 hands the
// cached capabilities to the ROM resets; other bits are ignored.
// Results: 1 for success, 0 for failure, no current device or no suitable
// carrier (then nothing is sent).
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <string>

#include "device/VendorCmd.h"

class CCamDev;

#define ZV_FLAG_CAPS_KNOWN 0x01
#define ZV_FLAG_FORCE_XU 0x20
#define ZV_REOPEN_BUDGET_MS 15000
#define ZV_OPERATE_SYNC_NAME L"ICOperateSync_2014_3_28"

// Process-wide state of the library.
extern CCamDev* g_pCurCamDev;      // owned; null when no device is current
extern DWORD g_dwSelectedDevInst;  // what the last ZvCam_SelectDevice returned
extern DWORD g_nLibMode;           // non-zero: identity from the hub inventory
extern HANDLE g_hOperateSync;      // keeps the command mutex alive while the library runs

// Start and stop.
BOOL ZvCam_Init(DWORD ignored, DWORD libMode);
BOOL ZvCam_InitDriver();
// Closes a still-current device, the mutex handle and the proxy driver; 1.
BOOL ZvCam_Uninit();
int ZvCam_UninitDriver();
DWORD ZvCam_GetLibMode();

// Selection and identity.
DWORD ZvCam_GetDeviceCount();
DWORD ZvCam_SelectDevice(DWORD index);
BOOL ZvCam_CloseDevice(DWORD h);
DWORD ZvCam_GetDevInst();
BOOL ZvCam_DevQualify(DWORD h);
BOOL ZvCam_GetVidPid(DWORD h, WORD* vid, WORD* pid, WORD* rev);
BOOL ZvCam_GetVidPidManufacturer(DWORD h, WORD* vid, WORD* pid, WORD* rev, CString* manufacturer);
BOOL ZvCam_GetManufacturer(CString* manufacturer);
BOOL ZvCam_GetSerialNumber(DWORD h, CString* serial);
BOOL ZvCam_GetDeviceName(DWORD h, CString* name);
void ZvCam_GetHubPort(DWORD devInst, DWORD* port, DWORD* hub);
// text: at least 21 bytes; values: six. 0 with "" and zeros for an image too
// short to hold the version bytes.
BOOL ZvCam_GetCodeVersion(const BYTE* image, DWORD size, char* text, DWORD values[6]);
// From another thread during a reset: ends the reopen's reconnect wait.
void ZvCam_SignalReconnect();
// The current device's vendor-command carrier (vendor requests preferred).
CVendorCmdCommon* ZvCam_GetVendorCmd();
// The text in the ANSI code page; "" when it needs more than 259 bytes.
std::string ZvCam_ToAnsiString(const wchar_t* text);

// Forwarding functions.
BOOL ZvCam_GetDevStatus(DWORD h, BYTE* buf /* 104 bytes */, DWORD flags);
BOOL ZvCam_GetDevStatusPage(DWORD h, DWORD page, DWORD len, BYTE* buf, DWORD flags);
BOOL ZvCam_ResetToRom(DWORD h, DWORD ignored);
BOOL ZvCam_ReadMem(DWORD h, DWORD addr, DWORD len, BYTE* buf, DWORD flags);
BOOL ZvCam_WriteMem(DWORD h, DWORD addr, DWORD len, const BYTE* buf, DWORD flags);
BOOL ZvCam_NorFlash_Erase(DWORD h, DWORD flags);
BOOL ZvCam_NorFlash_Write(DWORD h, DWORD addr, DWORD len, const BYTE* buf, DWORD flags);
BOOL ZvCam_NorFlash_WriteTag(DWORD h, DWORD flags);
BOOL ZvCam_SPI_SF_Read(DWORD h, DWORD addr, DWORD len, BYTE* buf, DWORD flags, ZvProgressCb cb, void* user);
BOOL ZvCam_SPI_SF_Write(DWORD h, DWORD addr, DWORD len, const BYTE* buf, DWORD flags, ZvProgressCb cb, void* user);
BOOL ZvCam_SPI_SF_ReadSr(DWORD h, BYTE* out, DWORD flags);
BOOL ZvCam_SPI_SF_WriteSr(DWORD h, DWORD value, DWORD flags);
BOOL ZvCam_SPI_SF_EraseChip(DWORD h, DWORD flags, DWORD timeoutMs);
BOOL ZvCam_SPI_SF_EraseBlock(DWORD h, DWORD addr, BOOL wait);
BOOL ZvCam_SPI_SF_WriteTag(DWORD h, DWORD flags);
BOOL ZvCam_I2C_EEP8_Erase(DWORD h, DWORD len, DWORD flags);
BOOL ZvCam_I2C_EEP8_Read(DWORD h, DWORD addr, DWORD len, BYTE* buf, DWORD flags);
BOOL ZvCam_I2C_EEP8_Write(DWORD h, DWORD addr, DWORD len, const BYTE* buf, DWORD flags);
BOOL ZvCam_I2C_EEP8_WriteTag(DWORD h, DWORD flags);
BOOL ZvCam_I2C_EEP16_Erase(DWORD h, DWORD addr, DWORD len, DWORD flags);
BOOL ZvCam_I2C_EEP16_Read(DWORD h, DWORD addr, DWORD len, BYTE* buf, DWORD flags, ZvProgressCb cb, void* user);
BOOL ZvCam_I2C_EEP16_Write(DWORD h, DWORD addr, DWORD len, const BYTE* buf, DWORD flags, ZvProgressCb cb,
                           void* user);
BOOL ZvCam_I2C_EEP16_WriteTag(DWORD h, DWORD flags);
BOOL ZvCam_OTP_Read(DWORD h, DWORD addr, DWORD len, BYTE* buf, ZvProgressCb cb, void* user);
BOOL ZvCam_OTP_Write(DWORD h, DWORD addr, WORD failBudget, DWORD len, const BYTE* buf, ZvProgressCb cb, void* user);
BOOL ZvCam_OTP_ReadProgramFailAdr(DWORD h, DWORD len, BYTE* buf);
BOOL ZvCam_ChangeDataControlSize(DWORD h, WORD* size);
BOOL ZvCam_AsyncCmdStart(DWORD arg);
BOOL ZvCam_AsyncCmdGetStatus(BYTE subCmd, BYTE* buf, BYTE* inOutLen);

// Resets with reopen: 1 with *outInst = the device instance after the reset;
// 0 on failure, when *outInst is what ZvCam_SelectDevice(0) gave (the failed
// device is closed), or untouched without a current device.
BOOL ZvCam_ResetToUpdateFWAndReopen(DWORD* outInst, DWORD mode, DWORD flags, DWORD waitMs);
BOOL ZvCam_ResetToRomAndReopen(DWORD* outInst, DWORD flags, DWORD waitMs);
BOOL ZvCam_ResetToRomV2AndReopen(DWORD* outInst, DWORD flags, DWORD waitMs);
