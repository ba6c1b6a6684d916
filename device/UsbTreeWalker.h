// A walk over every USB host controller, down through its root hub and the
// hubs behind it, recording below which port each connected device sits.
#pragma once
#include <win/types.h>

#include <string>
#include <vector>

#include "device/ZvCamDevice.h"

struct UsbNodeRecord {
  DWORD dwPort;      // connection index on its hub
  DWORD dwDevInst;
  DWORD dwReserved;  // stays 0
  DWORD dwIsoch;     // 1: an open pipe is isochronous with asynchronous synchronisation
  char szDescription[128];  // ANSI
};

class CUsbTreeWalker {
 public:
  // 1 when every host controller was visited (none included); 0 when the
  // controller set cannot be had, a controller cannot be opened or names no
  // root hub, or a hub below fails.
  BOOL Walk();
  BOOL GetRecord(DWORD index, UsbNodeRecord* record) const;
  BOOL FindRecord(DWORD devInst, UsbNodeRecord* record) const;
  // ctx->ancestors[0] := with enable 1, the port of the device's parent as a
  // fresh walk finds it; else, or when not found, 0. Always 0.
  DWORD FillParentPort(ZvCamDeviceContext* ctx, DWORD devInst, DWORD enable);
  DWORD Count() const { return static_cast<DWORD>(m_records.size()); }

 private:
  BOOL WalkHub(const std::string& name, int tier);
  std::vector<UsbNodeRecord> m_records;
};
