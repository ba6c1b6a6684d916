#include "app/BuiltinImage.h"

#include "config/ICTypeIni.h"
#include "flows/DevFlow.h"
#include "flows/DevIdentifyKey.h"

CString BuiltinImageKey(const CString& strDevText, const CString& strEmptyTextKey,
                        const std::function<BYTE()>& readBoardSelect) {
  const CString strKey =
      strDevText.IsEmpty() && !strEmptyTextKey.IsEmpty() ? strEmptyTextKey : FirmwareKeyOf(strDevText);
  if (!IsBoardVariantKey(strKey)) return strKey;
  return WithBoardLetter(strKey, readBoardSelect());
}

void LoadBuiltinImageAsFile(CDevFlow& flow, const CString& strKey) {
  int nId = 0;
  {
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
}
