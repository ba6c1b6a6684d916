// The device's identity in the record: what an open shows the operator and
// what Start compares with the image.
#include <win/console.h>

#include <algorithm>
#include <iterator>

#include "device/ZvCamApi.h"
#include "flows/MpFlow.h"

DWORD CMpFlow::BootModeRegister(ChipIdPair id) { return IsAltBootModeChip(id) ? kRegAltBootMode : kRegBootMode; }

// The boot mode picks one source: status page 128, the code kind asked from the device, or the
// kind worked out from page 0. The sources not used stay zero.
DeviceVersion CMpFlow::ReadVersion(const StatusPage0& page0, BYTE byBootMode, bool bAskKind) {
  StatusPage128 page128{};
  int nKind = 0;
  if (IsPage128BootMode(byBootMode))
    ReadStatusPage128(page128);
  else if (bAskKind)
    GetCodeKind(nKind);
  else
    nKind = CodeKindOf(page0);
  return ReadDeviceVersion(page0, page128, byBootMode, nKind);
}

void CMpFlow::ReadVidPidAndManufacturer() {
  // m_strSN is filled here along with the VID, PID and REV; the text from ZvCam_GetSerialNumber
  // goes to m_strSN2.
  ZvCam_GetVidPidManufacturer(m_dwDevHandle, &m_wDevVid, &m_wDevPid, &m_wDevRev, &m_strSN);
}

void CMpFlow::SetDeviceFlags(ChipIdPair id) {
  m_dwDevFlag1 = IsClassKeyChip(id) ? 1 : 0;
  m_dwDevFlag2 = IsNewerChip(id) ? 1 : 0;
  // Other chips leave here with m_strBootModeText unchanged, so its readers may see an earlier
  // device's text unless they test m_dwDevFlag2 first.
  if (!m_dwDevFlag2) return;
  m_strBootModeText = BootModeText(ReadRegByte(BootModeRegister(id), 0xFF));
}

int CMpFlow::MP_GetDeviceIdentity() {
  // Only these three texts change without a device. The version words, VID, PID and hub location
  // keep their earlier values, and the result does not tell the cases apart.
  if (!m_dwDevHandle) {
    m_strDevInfo = L"No USB Audio";
    m_strDevDescription = L"N/A";
    m_strSN = L"N/A";
    return 1;
  }
  m_strDevInfo = L"USB Audio Connected";
  StatusPage0 page0;
  ReadStatusPage0(page0);
  // The chip id has to come first because it selects the register that holds the boot mode.
  const ChipIdPair id = ReadChipIdBytes(0xFF);
  const BYTE byBootMode = ReadRegByte(BootModeRegister(id), 0);

  const DeviceVersion version = ReadVersion(page0, byBootMode, true);
  std::copy(std::begin(version.wWords), std::end(version.wWords), m_wDeviceVersion);
  m_strDevDescription = version.strText;
  m_strOTPText = version.nCodeKind == 1 || version.nCodeKind == 2 ? version.strText : CodeInfoText(page0);

  ReadVidPidAndManufacturer();
  ZvCam_GetSerialNumber(m_dwDevHandle, &m_strSN2);

  m_strDevVidPid.Format(L"VID_%04X&PID_%04X", m_wDevVid, m_wDevPid);
  m_strDevText[kDevTextVidPidRev].Format(L"VID_%04X&PID_%04X&REV_%04X", m_wDevVid, m_wDevPid, m_wDevRev);
  CString strName;
  ZvCam_GetDeviceName(m_dwDevHandle, &strName);
  // Built from the text formatted just above, so that one must be ready first.
  m_strDevText[kDevTextPath].Format(L"%s&%s", strName, m_strDevText[kDevTextVidPidRev]);

  int nCache = 0;
  IsCacheMode(nCache);
  // The value is inverted: cache mode gives 0, anything else 1.
  m_byBootMode = nCache ? 0 : 1;
  ZvCam_GetHubPort(m_dwDevHandle, &m_dwHubPort, &m_dwHubLocation);
  // Low byte first: 0x34 and 0x12 in bytes 8 and 9 give 0x1234.
  m_wDevFourth = static_cast<WORD>(page0[8] | (page0[9] << 8));
  SetDeviceFlags(id);
  return 1;
}

// Changes only the description. It uses the VID and PID already in the record, so an identity step
// must have filled them.
int CMpFlow::MP_RefreshVersionText() {
  if (!m_dwDevHandle) return 1;
  StatusPage0 page0{};
  ZvCam_GetDevStatusPage(m_dwDevHandle, 0, kStatusPage0Size, page0.data(), m_dwLibFlags);
  const BYTE byBootMode = ReadRegByte(kRegBootMode, 0);
  WinPrintf(L"modeEx is %d\n", byBootMode);
  m_strDevDescription = WithVidPid(ReadVersion(page0, byBootMode, false).strText, m_wDevVid, m_wDevPid);
  return 1;
}

int CMpFlow::MP_GetDeviceInfo() {
  if (!m_dwDevHandle) {
    m_strDevInfo = L"No USB Audio";
    m_strDevDescription = L"N/A";
    m_strSN = L"N/A";
    return 1;
  }
  m_strDevInfo = L"USB Audio Connected";
  ReadVidPidAndManufacturer();
  StatusPage0 page0;
  ReadStatusPage0(page0);
  const ChipIdPair id = ReadChipIdBytes(0xFF);
  const BYTE byBootMode = ReadRegByte(BootModeRegister(id), 0);
  WinPrintf(L"modeEx is %d\n", byBootMode);
  m_strDevDescription = WithVidPid(ReadVersion(page0, byBootMode, true).strText, m_wDevVid, m_wDevPid);
  // Replaces the m_strSN text that ReadVidPidAndManufacturer stored above.
  ZvCam_GetManufacturer(&m_strSN);
  int nCache = 0;
  IsCacheMode(nCache);
  m_byBootMode = nCache ? 0 : 1;
  SetDeviceFlags(id);
  return 1;
}
