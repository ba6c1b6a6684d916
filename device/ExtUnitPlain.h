// The extension-unit protocol for a device known only by its proxy tokens,
// unit id and interface number: no carrier object, 8-byte data pieces.
// Each returns 1 or 0; the failing request's error stays the last error,
// and a success leaves it 0.
#pragma once
#include <win/types.h>

#include "device/proxy_driver.h"

// Empty in this system's library start; the extended start fills it with
// the named mutex "ICOperateSync_2014_3_28".
extern HANDLE g_hExtUnitFlatLock;

DWORD ExtUnit_Lock();
DWORD ExtUnit_Unlock();
void ExtUnit_RecoverError(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, BOOL notHeld);

BOOL ExtUnit_DevQualify(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface);
BOOL ExtUnit_GetDevStatus(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, WORD start, WORD length, BYTE* out);
BOOL ExtUnit_Reset(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, BYTE argument, BYTE kind);
BOOL ExtUnit_ReadMem(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, WORD address, WORD length, BYTE* buf);
BOOL ExtUnit_WriteMem(DWORD tokenA, DWORD tokenB, BYTE unitId, BYTE iface, WORD address, WORD length,
                      const BYTE* buf);
