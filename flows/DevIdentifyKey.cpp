/*
 * Builds the firmware key by string edits alone; reading the board register into g_byHLSelect is
 * left to the caller.
 */
#include "flows/DevIdentifyKey.h"

#include <tv/vendor_constants.h>

BYTE g_byHLSelect = 0;

CString FirmwareKeyOf(const CString& strDevText) {
  const int nAmp = strDevText.ReverseFind(L'&');
  CString strKey = L"FFU";
  // VID_1234&PID_5678&REV_0100 loses its revision here and ends as FFU_1234_5678.
  if (nAmp >= 0) strKey += strDevText.Left(nAmp);
  strKey.Replace(L"VID", L"");
  strKey.Replace(L"&PID", L"");
  return strKey;
}

bool IsBoardVariantKey(const CString& strKey) {
  CString strBoard;
  strBoard.Format(L"%04X_%04X", tv::kBoardVariantVendorId, tv::kBoardVariantProductId);
  return strKey.Find(strBoard) >= 0;
}

CString WithBoardLetter(const CString& strKey, BYTE byHLSelect) {
  if (!IsBoardVariantKey(strKey)) return strKey;
  return strKey + ((byHLSelect & 0x01) ? L"H" : L"L");
}
