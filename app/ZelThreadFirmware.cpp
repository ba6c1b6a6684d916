// The worker's firmware checks: the built-in image's parse, the IC-type
// entry a firmware file fits, the header search and the IC type detected
// from an image.
#include <algorithm>
#include <iterator>
#include <span>

#include "app/ICTypeFit.h"
#include "app/ZelThread.h"
#include "config/ConfigLocate.h"
#include "config/ICTypeIni.h"
#include "config/MemoryType.h"
#include "flows/DevListSteps.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"

namespace {

constexpr BYTE kDetectedMemoryKinds[] = {17, 18, 48, 64, 85, 96, 97};
constexpr int kOtpMemoryType = 6;

// The firmware's IC type fits the entry's chip info; 8 and 9 go together.
bool ChipInfoFits(BYTE byEntry, BYTE byFirmware) {
  if (byEntry == byFirmware) return true;
  return std::min(byEntry, byFirmware) == 8 && std::max(byEntry, byFirmware) == 9;
}

BYTE CurrentChipInfo() {
  ICTypeTableGuard lock(ICTypeTableLock());
  BYTE byChip = 0;
  if (g_pICTypeIni) g_pICTypeIni->GetChipInfo(&byChip);
  return byChip;
}

}  // namespace

void CZelThread::OnCheckFirmware(WPARAM, LPARAM) {
  CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) return;
  int nResult = 0;
  if (pFlow->GetBuiltinImageSize())
    nResult = pFlow->ParseFirmware(pFlow->m_vecBuiltinImage.data(), pFlow->GetBuiltinImageSize());
  pFlow->m_nFwCheckResult = nResult;
  PostToMainWnd(WM_MP_FWPARSED, static_cast<WPARAM>(nResult), 0);
}

void CZelThread::OnMatchFirmwareICType(WPARAM, LPARAM) {
  CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) return;
  if (!pFlow->LoadFileData()) {
    PostToMainWnd(WM_MP_FAIL, devsteps::kStatusLoadFileFail, 0);
    return;
  }
  FitICTypeOfImage();
  int nResult = 1;
  // The fit may have replaced the flow object, or found no class for it.
  if (!g_pDevFlow || !ChipInfoFits(CurrentChipInfo(), g_pDevFlow->m_byFwICType)) nResult = 0;
  PostToMainWnd(WM_MP_FWCHECKED, static_cast<WPARAM>(nResult), 0);
}

const BYTE* CZelThread::ParseFirmwareHeader(const BYTE* pData, DWORD dwSize) {
  m_byHeaderChip = 0xFF;
  m_byHeaderMemoryKind = 0xFF;
  if (!pData) return nullptr;
  int nOffset = 0;
  {
    ICTypeTableGuard lock(ICTypeTableLock());
    if (g_pICTypeIni) g_pICTypeIni->GetVendorInfo("ConfigAddress", &nOffset);
  }
  const std::span<const BYTE> image(pData, dwSize);
  auto headerAt = [&](size_t offset) -> const BYTE* {
    CConfigBlock block;
    if (!LoadBlockAt(block, image, offset)) return nullptr;
    m_byHeaderChip = static_cast<BYTE>(block.Header().m_dwICType);
    m_byHeaderMemoryKind = block.Header().m_byMemoryKind;
    return pData + offset;
  };
  const BYTE* pHeader = nullptr;
  if (nOffset >= 0 && static_cast<DWORD>(nOffset) < dwSize) pHeader = headerAt(static_cast<size_t>(nOffset));
  return pHeader ? pHeader : headerAt(0);
}

void CZelThread::OnDetectICType(WPARAM, LPARAM lParam) {
  CDevFlow* pFlow = g_pDevFlow;
  if (!pFlow) return;
  if (lParam) {
    pFlow->m_strImagePath3.Empty();
    pFlow->m_vecThirdFile.clear();
  } else {
    pFlow->m_strImagePath2.Empty();
    pFlow->m_vecBuiltinImage.clear();
    pFlow->m_optBuiltinBlockOffset.reset();
    pFlow->LoadImageFile64K();
  }

  const int nCount = ICTypeSearchCount();
  int nMatch = -1;
  CDescGlobal header;
  for (int i = 0; i < nCount && nMatch < 0; ++i) {
    ICTypeTableGuard lock(ICTypeTableLock());
    CICTypeIni* pTable = ResetICTypeTable();
    pTable->BuildICIniList();
    pTable->SelectICIni(i);
    if (!ParseFirmwareHeader(pFlow->m_vecBuiltinImage.data(), pFlow->GetBuiltinImageSize())) continue;
    BYTE byChip = 0;
    pTable->GetChipInfo(&byChip);
    const bool bKind = std::find(std::begin(kDetectedMemoryKinds), std::end(kDetectedMemoryKinds),
                                 m_byHeaderMemoryKind) != std::end(kDetectedMemoryKinds);
    if (byChip == m_byHeaderChip && bKind) nMatch = i;
  }
  if (nMatch < 0) return;

  // Every kind detected here is in the memory-type table: 2, 3, 4, 6 or 0.
  header.m_byMemoryKind = m_byHeaderMemoryKind;
  g_nMemoryType = 0;
  SetMemoryTypeFromHeader(header);
  // The other front end's IC-type list shows the match; there is none here.
  if (COtherFrontEnd* pOther = g_pOtherDlg1) {
    const CString strName = pOther->SelectICType(nMatch);
    ICTypeTableGuard lock(ICTypeTableLock());
    if (g_pICTypeIni) g_pICTypeIni->SetCurrentICIniName(strName);
  }
  devsteps::ReadICTypeConfig();

  m_nSavedDevHandle = static_cast<int>(pFlow->m_dwDevHandle);
  if (!RecreateFlowKeepingDevice()) return;
  pFlow = g_pDevFlow;
  if (lParam)
    pFlow->LoadImageFile();
  else
    pFlow->LoadImageFile64K();
  if (g_nMemoryType.load() == kOtpMemoryType) pFlow->PadImageToOTPSize();
  OnClearStatus(0, 0);
}
