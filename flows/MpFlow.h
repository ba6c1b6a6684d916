// CMpFlow: the base flow layer over the wrappers. It opens a device by index,
// resets it with a boot command and takes over the reopened device, makes the
// retried data calls, and fills the device's identity into the record.
#pragma once
#include <win/types.h>

#include "config/MpConfig.h"
#include "flows/ZelFun.h"

class CShowInfo {};

// The record's device texts.
inline constexpr int kDevTextVidPidRev = 0;  // "VID_%04X&PID_%04X&REV_%04X"
inline constexpr int kDevTextPath = 1;       // device name "&" the VID/PID/REV text

class CMpFlow : public CZelFun, public CShowInfo, public CMpConfig {
 public:
  // 1 opened; 0 stopped or no device at the index (after 128 ms). One attempt.
  int MP_OpenDevice(int nIndex);
  // Boot command 7 (argument), 9 or 10; 0 for another command.
  int MP_SendBootCommand(BYTE byCmd, BYTE byArg);
  // One boot command; on success the handle is the reopened device's instance.
  int MP_ResetAndReopen(BYTE byCmd, BYTE byArg);

  int MP_SPIWriteOnce(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf);
  int MP_SPIWrite(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf);
  int MP_SPIRead(DWORD dwAddr, DWORD dwLen, BYTE* pBuf);
  int MP_EEP16Write(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf);
  int MP_EEP16Read(DWORD dwAddr, DWORD dwLen, BYTE* pBuf);
  int MP_EEP8Write(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf);
  int MP_EEP8Read(DWORD dwAddr, DWORD dwLen, BYTE* pBuf);
  int MP_NorWrite(DWORD dwAddr, DWORD dwLen, const BYTE* pBuf);
  // Both erase the whole memory from address 0 and post progress 30 when done,
  // whatever the result.
  int MP_EEP16Erase(DWORD dwAddrUnused, DWORD dwLen);
  int MP_EEP8Erase(DWORD dwSize);

  int MP_ReadChipId();
  // After an open: connection text, version words and texts, VID, PID, serial
  // numbers, boot mode, hub location, device flags. Always 1.
  int MP_GetDeviceIdentity();
  // The new code's version text into the description. Always 1.
  int MP_RefreshVersionText();
  // The older identity step; no flow uses it. Always 1.
  int MP_GetDeviceInfo();

 protected:
  // The register that holds this chip's boot-mode byte.
  static DWORD BootModeRegister(ChipIdPair id);
  // Version words and text of the running code, by the source table.
  DeviceVersion ReadVersion(const StatusPage0& page0, BYTE byBootMode, bool bAskKind);
  // Steps shared by both identity forms.
  void ReadVidPidAndManufacturer();
  void SetDeviceFlags(ChipIdPair id);
};
