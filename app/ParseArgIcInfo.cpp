// The console mode's preparation: open the device, load the firmware file
// (or the device's built-in image), and find the IC-type entry whose
// configuration block fits it, which selects the flow object's class.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "app/ParseArg.h"
#include "config/ConfigLocate.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevIdentifyKey.h"
#include "flows/DevListSteps.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/MpFlow.h"
#include "flows/TraceLog.h"

namespace {

constexpr int kOpenTries = 3;
constexpr INT32 kStatusParseFail = 41531;
constexpr DWORD kMinBuiltinImage = 65536;
constexpr BYTE kFittingMemoryKinds[] = {0x55, 0x12, 0x11, 0x40, 0x60};
constexpr int kOtpMemoryType = 6;
// The file load's outcomes besides "failed": from disk, or the built-in image.
constexpr int kLoadFailed = -1;
constexpr int kLoadedBuiltin = 0;
constexpr int kLoadedFromDisk = 1;

// A new flow object for g_nMemoryType with the open device handed over. With
// no class for the memory type the device is closed and the status says why.
bool RecreateFlowKeepingDevice() {
  const DWORD dwHandle = g_pDevFlow ? g_pDevFlow->m_dwDevHandle : 0;
  CreateDevFlow();
  if (!g_pDevFlow) {
    if (dwHandle) ZvCam_CloseDevice(dwHandle);
    RefuseNotSupported();
    return false;
  }
  g_pDevFlow->m_dwDevHandle = dwHandle;
  return true;
}

CString BuiltinImageKey(CDevFlow& flow) {
  CString strKey;
  if (!flow.m_strDevText[kDevTextVidPidRev].IsEmpty())
    strKey = FirmwareKeyOf(flow.m_strDevText[kDevTextVidPidRev]);
  else
    strKey.Format(L"FFU_%04X_%04X", flow.m_wDevVid, flow.m_wDevPid);
  if (!IsBoardVariantKey(strKey)) return strKey;
  BYTE bySelect = 0;
  if (flow.m_dwDevHandle && !ZvCam_ReadMem(flow.m_dwDevHandle, kRegBoardSelect, 1, &bySelect, flow.m_dwLibFlags))
    bySelect = 0;
  return WithBoardLetter(strKey, bySelect);
}

// The header of the block that fits, or none.
std::optional<CDescGlobal> BlockFits(std::span<const BYTE> image, int nConfigAddress) {
  CConfigBlock block;
  const bool bInside = nConfigAddress >= 0 && image.size() >= static_cast<size_t>(nConfigAddress);
  const bool bValid = (bInside && LoadBlockAt(block, image, static_cast<size_t>(nConfigAddress))) ||
                      LoadBlockAt(block, image, 0);
  if (!bValid) return std::nullopt;
  const CDescGlobal* pHeader = block.ParseHeader();
  if (!pHeader || std::find(std::begin(kFittingMemoryKinds), std::end(kFittingMemoryKinds), pHeader->m_byMemoryKind) ==
                      std::end(kFittingMemoryKinds))
    return std::nullopt;
  return *pHeader;
}

// Makes entry i the current IC-type INI when it describes the chip; its
// "ConfigAddress" into nConfigAddress.
bool SelectEntry(int i, BYTE byChip1, BYTE byChip2, int& nConfigAddress) {
  ICTypeTableGuard lock(ICTypeTableLock());
  CICTypeIni* pTable = ResetICTypeTable();
  pTable->BuildICIniList();
  if (!pTable->SelectICIniForChip(byChip1, byChip2, i)) return false;
  nConfigAddress = 0;
  pTable->GetVendorInfo("ConfigAddress", &nConfigAddress);
  pTable->ReadICTypeConfig();
  return true;
}

int SearchCount() {
  ICTypeTableGuard lock(ICTypeTableLock());
  return (g_pICTypeIni ? g_pICTypeIni : ResetICTypeTable())->GetSearchCount();
}

}  // namespace

int CParseArg::OpenDevice() {
  if (!g_pDevFlow) {
    g_nLastStatus = kStatusNotSupport;
    return 0;
  }
  if (GetConfigInt(0, cfg::kSection, cfg::kCheckVidPidIni.key)) return g_pDevFlow->DEV_OpenDeviceByVIDPID();
  // Three indexes from the given one; any outside the device list's range is
  // a failed try, never a wrapped or negative index.
  for (int k = 0; k < kOpenTries; ++k) {
    const std::int64_t nIndex = static_cast<std::int64_t>(m_nFirstDevIndex) + k;
    if (nIndex < 0 || nIndex > INT32_MAX) continue;
    if (g_pDevFlow->DEV_OpenDeviceByICIni(static_cast<int>(nIndex))) return 1;
  }
  return 0;
}

int CParseArg::LoadImageOrBuiltin() {
  CDevFlow& flow = *g_pDevFlow;
  flow.m_strFwPath = m_strFwPath;
  if (flow.LoadFileData()) return kLoadedFromDisk;

  int nId = 0;
  {
    const CString strKey = BuiltinImageKey(flow);
    ICTypeTableGuard lock(ICTypeTableLock());
    if (g_pICTypeIni) g_pICTypeIni->GetFwResourceId(strKey, nId);
  }
  if (nId)
    flow.LoadBinaryResource(nId);
  else
    flow.LoadDefaultBin();
  flow.m_vecFileImage = std::move(flow.m_vecBuiltinImage);
  flow.m_vecBuiltinImage.clear();
  flow.m_optFileBlockOffset = flow.m_optBuiltinBlockOffset;
  flow.m_optBuiltinBlockOffset.reset();
  if (flow.GetFileImageSize() >= kMinBuiltinImage) return kLoadedBuiltin;
  Refuse(devsteps::kStatusLoadFileFail, L"Load File Data Fail!\n");
  return kLoadFailed;
}

void CParseArg::Refuse(INT32 nStatus, LPCWSTR pszText) {
  PostToMainWnd(WM_MP_FAIL, static_cast<WPARAM>(nStatus), 0);
  CTraceLog trace(L"CParseArg::LoadICTypeIni", 0, TRACE_CAT_UI);
  CTraceLog::PrintRaw(trace, L"----------------: ");
  CTraceLog::PrintRaw(trace, L"%s", pszText);
  PrintMessage(CString(pszText));
}

// 1 when an entry fitted (and the flow object is the one for its memory
// type), 0 when the fitting entry's memory type has no flow or the image's
// block could not be parsed, -1 when none fits.
int CParseArg::FitICType() {
  const BYTE byChip1 = g_pDevFlow->m_byChipNibble[0];
  const BYTE byChip2 = g_pDevFlow->m_byChipNibble[1];
  const int nCount = SearchCount();
  bool bUnparsed = false;
  for (int i = 0; i < nCount; ++i) {
    int nConfigAddress = 0;
    if (!SelectEntry(i, byChip1, byChip2, nConfigAddress)) continue;
    CDevFlow& flow = *g_pDevFlow;
    const std::optional<CDescGlobal> header = BlockFits(flow.m_vecFileImage, nConfigAddress);
    if (!header) continue;
    if (!flow.ParseFirmware(flow.m_vecFileImage.data(), flow.GetFileImageSize())) {
      bUnparsed = true;
      continue;
    }
    // The parse looks for the block where the IC type keeps it; an image
    // smaller than that (an EEPROM image of a few KB) has it at its start, and
    // its kind must still choose the flow, never the SPI flash's.
    if (g_nMemoryType.load() == 0) SetMemoryTypeFromHeader(*header);
    if (g_nMemoryType.load() == 0) return 1;
    if (!RecreateFlowKeepingDevice()) return 0;
    g_pDevFlow->m_strFwPath = m_strFwPath;
    g_pDevFlow->LoadFileData();
    return 1;
  }
  // A block that carries the tag but whose records cannot be read is a
  // corrupt image, not an unknown one: no operation may run on it.
  if (bUnparsed) {
    Refuse(kStatusParseFail, L"Parse FW File Fail!\n");
    return 0;
  }
  return -1;
}

int CParseArg::LoadICTypeIni() {
  if (!OpenDevice()) return 0;
  if (m_chOp == 'D' || m_chOp == 'E' || m_chOp == 'Z') return 1;
  if (m_chOp == 'Y') {
    g_nMemoryType = kOtpMemoryType;
    return RecreateFlowKeepingDevice() ? 1 : 0;
  }
  const int nLoad = LoadImageOrBuiltin();
  if (nLoad == kLoadFailed) return 0;
  const int nFit = FitICType();
  return nFit >= 0 ? nFit : nLoad;
}

int CParseArg::GetICInfo() {
  OpenResultFile();
  if (!LoadICTypeIni() || !g_pDevFlow) {
    if (!CloseResultFile(L"fail")) ReportUnrecorded(ResultFilePath());
    m_nVerdict = 0;
    PrintMessage(CString(L"Get IC Info Fail\n"));
    PrintPrompt();
    return 0;
  }
  g_pDevFlow->DEV_GetDeviceInfo();
  return 1;
}
