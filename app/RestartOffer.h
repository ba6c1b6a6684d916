// The restart offered after a download on the devices that need one: a
// built-in list of their ids and the forced restart of the system.
#pragma once
#include <afx/cstring.h>

// "VID_xxxx&PID_xxxx" lines, upper-case, of the devices that need a restart.
inline constexpr int kRestartListResource = 4003;

// Whether the device text holds one of the listed ids.
bool IsRestartDevice(const CString& strDeviceText);
// For a listed device, asks the operator (a system-modal box without owner);
// true when the answer is Yes.
bool OfferRestart(const CString& strDeviceText);
// Enables the shut-down privilege of the process token and asks for a forced
// restart; false when the token cannot be opened, the privilege cannot be
// enabled or the restart is refused.
bool RebootSystem();
