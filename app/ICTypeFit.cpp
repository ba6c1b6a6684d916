#include "app/ICTypeFit.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "config/ConfigLocate.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "device/ZvCamApi.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"

namespace {

constexpr BYTE kFittingMemoryKinds[] = {0x55, 0x12, 0x11, 0x40, 0x60};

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

}  // namespace

int ICTypeSearchCount() {
  ICTypeTableGuard lock(ICTypeTableLock());
  return (g_pICTypeIni ? g_pICTypeIni : ResetICTypeTable())->GetSearchCount();
}

bool RecreateFlowKeepingDevice() {
  const DWORD dwHandle = g_pDevFlow ? g_pDevFlow->m_dwDevHandle : 0;
  CreateDevFlow();
  if (!g_pDevFlow) {
    if (dwHandle) ZvCam_CloseDevice(dwHandle);
    RefuseNotSupported();
    return false;
  }
  g_pDevFlow->SetDevHandle(dwHandle);
  return true;
}

ICTypeFit FitICTypeOfImage() {
  if (!g_pDevFlow) return ICTypeFit::kNone;
  const BYTE byChip1 = g_pDevFlow->m_byChipNibble[0];
  const BYTE byChip2 = g_pDevFlow->m_byChipNibble[1];
  const int nCount = ICTypeSearchCount();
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
    if (g_nMemoryType.load() == 0) return ICTypeFit::kFitted;
    const CString strPath = flow.m_strFwPath;
    if (!RecreateFlowKeepingDevice()) return ICTypeFit::kNoFlow;
    g_pDevFlow->m_strFwPath = strPath;
    g_pDevFlow->LoadFileData();
    return ICTypeFit::kFitted;
  }
  return bUnparsed ? ICTypeFit::kUnparsed : ICTypeFit::kNone;
}
