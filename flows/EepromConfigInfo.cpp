/*
 * Binds the configuration-block functions to this object's record. Each forwarding method builds a
 * fresh block context from the record and g_nCustomizeUI, passes it to the free function and
 * returns that result unchanged. The leading :: picks the free function; without it the method of
 * the same name would be found instead.
 */
#include "flows/EepromConfigInfo.h"

#include "config/ConfigLocate.h"
#include "config/SerialNumber.h"
#include "config/SimulateOtp.h"

std::optional<size_t> CEepromConfigInfo::LocateConfigBlock(std::span<const BYTE> image) {
  return ::LocateConfigBlock(MakeBlockContext(*this, g_nCustomizeUI), image);
}

std::optional<size_t> CEepromConfigInfo::LocateConfigBlockSimple(std::span<const BYTE> image) {
  return ::LocateConfigBlockSimple(MakeBlockContext(*this, g_nCustomizeUI), image);
}

bool CEepromConfigInfo::ParseFileData() { return ::ParseFileData(MakeBlockContext(*this, g_nCustomizeUI)); }

bool CEepromConfigInfo::SaveSNByDescriptor(std::span<BYTE> image, const CString& strSN) {
  return ::SaveSNByDescriptor(MakeBlockContext(*this, g_nCustomizeUI), image, strSN);
}

bool CEepromConfigInfo::SaveSNByAddress(std::span<BYTE> image, const CString& strSN) {
  return ::SaveSNByAddress(MakeBlockContext(*this, g_nCustomizeUI), image, strSN);
}

bool CEepromConfigInfo::BuildSimulateOTPImage(std::span<BYTE> buffer) {
  return ::BuildSimulateOTPImage(MakeBlockContext(*this, g_nCustomizeUI), buffer);
}

int CEepromConfigInfo::ParseOwnImage(const BYTE* pImage) {
  if (!pImage) return 0;
  const BlockContext ctx = MakeBlockContext(*this, g_nCustomizeUI);
  // An empty vector's data() has no defined address to compare, so emptiness is ruled out first.
  if (!m_vecBuiltinImage.empty() && pImage == m_vecBuiltinImage.data()) return ParseBuiltinData(ctx) ? 1 : 0;
  if (!m_vecFileImage.empty() && pImage == m_vecFileImage.data()) return ::ParseFileData(ctx) ? 1 : 0;
  return 0;
}
