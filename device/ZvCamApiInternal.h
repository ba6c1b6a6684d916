// Inside the flat device API: the lock around the current device and the
// carrier choices every forwarding function makes.
#pragma once
#include <mutex>

#include "device/CamDev.h"
#include "device/ExtUnit.h"
#include "device/ZvCamApi.h"

namespace zvapi {

// Held by every call that uses the current device, so a select or close from
// another thread waits instead of freeing the object under a running call.
// ZvCam_SignalReconnect never takes it: it must reach a reset in progress.
std::recursive_mutex& DeviceLock();

// Makes obj current (null: none) and publishes its reconnect event; the old
// object is deleted after its event is withdrawn.
void SetCurrent(CCamDev* obj);

// The general choice: the extension unit with flags 0x20, else the vendor
// command carrier.
CVendorCmdCommon* General(DWORD flags);
// The extension-unit choice.
CExtUnit* ExtUnitChoice(DWORD flags);

// 1 exactly when the carrier was there and answered 0.
template <class Carrier, class Op>
BOOL Forward(Carrier* c, Op op) {
  return c && op(*c) == S_OK;
}

}  // namespace zvapi
