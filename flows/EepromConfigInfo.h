// CMpFlow_Eeprom and CEepromConfigInfo: the EEPROM16 write-cycle layer and the
// common base of every memory-type class, which finds the firmware's
// configuration block and writes serial numbers into an image.
#pragma once
#include <afx/cstring.h>
#include <win/types.h>

#include <optional>
#include <span>

#include "flows/DevFlow.h"

// The EEPROM16 write cycle. The cycle sets a status id and returns 0 on
// failure; EE16_RunUpdate posts it, so each failure is posted once.
class CMpFlow_Eeprom : public CDevFlow {
 public:
  int EE16_Update(BYTE* pImage, DWORD dwLen);
  int EE16_RunUpdate(BYTE* pImage, DWORD dwLen);
  int EE16_UpdateEx_Cmd2(BYTE* pImage, DWORD dwLen, INT32& nStatus);
};

// Returns after at least one microsecond; the argument is not used.
void DelayOneMicrosecond(int nUnused);

class CEepromConfigInfo : public CMpFlow_Eeprom {
 public:
  // The block locators and writers of config/ with this record, the
  // current IC-type layout, g_dwRomSize and g_nCustomizeUI.
  std::optional<size_t> LocateConfigBlock(std::span<const BYTE> image);
  std::optional<size_t> LocateConfigBlockSimple(std::span<const BYTE> image);
  bool ParseFileData();
  bool SaveSNByDescriptor(std::span<BYTE> image, const CString& strSN);
  bool SaveSNByAddress(std::span<BYTE> image, const CString& strSN);
  bool BuildSimulateOTPImage(std::span<BYTE> buffer);
  // Writes the serial-number text into the file image when "SaveSN" is set
  // (an OTP image padded first and cut to the download length after). 1
  // ready; 0 with nStatus 41713 when the number was not written.
  int PreActionForOmbrix(INT32& nStatus);

  // What the last status refresh read from status page 0.
  BYTE m_byCodeInfo[8] = {};

 protected:
  // Slot 0 of every leaf. Only the record's own two images are parsed, told
  // apart by address: the block position is kept for that image. 1 when a
  // block was found; 0 for any other buffer.
  int ParseOwnImage(const BYTE* pImage);
  // The end of a download outside the console with "SaveSN": "2", then "1",
  // one second each, in the dialog's result text.
  void DownloadCountDown(int nResult);
  // Status page 0's code information into m_byCodeInfo, then the device texts.
  void RefreshDeviceStatus();
};
