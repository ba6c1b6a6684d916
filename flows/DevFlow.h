// CDevFlow: the flow object both front ends run every device operation
// through. It introduces the chain's only virtual operations, eleven in slot
// order, each 1 for success and 0 for failure or stop (the reason is in
// g_nLastStatus and the posted messages).
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <optional>
#include <span>

#include "config/UserIni.h"
#include "flows/MpFlowCustomize.h"

// The front-end mode; start-up sets it to 6 before any flow runs.
extern int g_nCustomizeUI;

class CDevTypeInfo : public CMpFlow_Customize, public CDataInfo {
 public:
  // The block parse of config/, with this record and the current layout.
  int CollectDescriptors(std::span<const BYTE> image);
  bool CollectCodecDescriptors(std::span<const BYTE> image);
  int FindSmallCacheEnd(std::span<const BYTE> image, DWORD& dwOffset);

  int m_nFwCheckResult = 0;      // the worker's firmware check
  int m_nVidPidCheckResult = 1;  // non-zero: the device passed the last VID/PID check
  int m_nUsedOTPBytes = 0;
};

class CDevFlow : public CDevTypeInfo {
 public:
  CDevFlow() = default;
  // The factory deletes the object through this class.
  virtual ~CDevFlow() = default;

  virtual int ParseFirmware(const BYTE* pImage, DWORD dwSize);
  virtual int Read();
  virtual int Erase();
  virtual int Update();
  virtual int Download();
  // The console operations; without one the class answers 41500 ("Not Support!").
  virtual int Silence_WriteBin(const CString& strPath);
  virtual int Silence_WriteSNBin(const CString& strPath, const CString& strSN);
  virtual int Silence_ReadBin(const CString& strPath);
  virtual int Silence_VerifyBin(const CString& strPath);
  virtual int Silence_ReadHex(const CString& strPath);
  virtual int EraseEx(int nResetFlag);

  // g_dwResetOption and the reset mode from "ResetToCache" and "Normal Reset".
  void DEV_LoadResetOption();

  // Device open, lists and identification. They act on g_pDevFlow; every
  // opening one but DEV_GetDeviceListExist does nothing when a device is open.
  // Sends the open device into its ROM (no reopen), then closes it.
  void DEV_CloseDevice();
  // The same close without the reset into ROM (worker, console end, dialog end).
  void DEV_CloseDeviceNoReset();
  int DEV_OpenDevice();
  int DEV_OpenDeviceByICIni();
  int DEV_OpenDeviceByICIni(int nIndex);
  int DEV_OpenDeviceByVIDPID();
  void DEV_GetDeviceInfo();
  void DEV_GetDeviceInfoForInternalTool();
  // Chip, IC-type entry, built-in image version and header flags; always 1.
  int DEV_IdentifyDevice();
  int DEV_MatchICType(BYTE byNibble1, BYTE byNibble2);
  void DEV_GetDefaultDeviceForOmbrix();
  void DEV_GetDeviceListForOmbrix(LPARAM lSearchArg);
  int DEV_GetDeviceListAfterReset();
  int Dev_OpenDeviceForMultiCamera();
  void DEV_GetDeviceListExist();
  int DEV_ExecuteCommand(wchar_t chLetter, const CString& strPath);
  int DEV_ExecuteSNCommand(wchar_t chLetter, const CString& strPath, const CString& strSN);
};

// The status of an operation the object's class does not offer.
inline constexpr INT32 kStatusNotSupport = 41500;
// That refusal: the status kept as the last one and its reason line on the
// console, as the other refusals print theirs; 0.
int RefuseNotSupported();
