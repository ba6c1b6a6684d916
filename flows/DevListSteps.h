// Steps the device open and list operations share: the device's texts and
// place, the settings they read, the VID/PID check and the list event.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include "flows/DevFlow.h"

namespace devsteps {

// Status ids the operations post.
inline constexpr INT32 kStatusNoDevice = 41511;      // WM_MP_DEVICEINFO: no device (fits)
inline constexpr INT32 kStatusDeviceListed = 41906;  // WM_MP_DEVICEINFO: a device was chosen
inline constexpr INT32 kStatusVidPidMismatch = 41714;
inline constexpr INT32 kStatusLoadFileFail = 41530;

// "AutoRun", "CheckVIDPID_INI", "CheckVIDPID_BIN", "LockPort" (GetConfigInt)
// and "PortNo" (CIniFile::GetInt), read at each use.
int AutoRun();
int CheckIni();
int CheckBin();
int LockPort();
int PortNo();
inline bool ChecksOff() { return CheckIni() == 0 && CheckBin() == 0; }

// VID, PID and REV of the open device into the record with both texts; the
// manufacturer text into pManufacturer when given. The VID/PID/REV text.
CString ReadDeviceTexts(CDevFlow& flow, CString* pManufacturer);
// The open device's port and hub instance into the record; (0, 0) when the
// hub cannot be told.
void ReadHubLocation(CDevFlow& flow);
// Whether the record's place is the remembered one; hub 0 names no place.
bool IsAtLocation(const CDevFlow& flow, DWORD dwPort, DWORD dwHub);

// The check of a listed device by the check keys, kept as the flow's
// VID/PID check result: the list file (2), the built-in list (other
// non-zero), or the firmware's VID/PID record (0).
int CheckListedDevice(CDevFlow& flow, const CString& strDevText);

// ReadICTypeConfig of the current IC-type table, under its lock.
void ReadICTypeConfig();

// The dialog's list event; nothing without a dialog.
void ResetListEvent();
void SetListEvent();

// Closes the open device (no reset) and forgets its handle.
void CloseOpenDevice(CDevFlow& flow);
// Prints "name()\n" as the operations do at entry.
void PrintName(const wchar_t* pszName);

}  // namespace devsteps
