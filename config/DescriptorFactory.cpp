// Which class a record type makes, by IC type, and the HW AP ids.
#include "config/Descriptor.h"
#include "config/descriptors/DescCode.h"
#include "config/descriptors/DescCommon.h"
#include "config/descriptors/DescDummy.h"
#include "config/descriptors/DescI2S.h"
#include "config/descriptors/DescString.h"
#include "config/descriptors/DescUAC.h"

#include <tv/vendor_constants.h>

#include <algorithm>

namespace {

using Maker = std::unique_ptr<CDescriptor> (*)();
// One row of a lookup table, pairing a record type code with the function that makes its class. A
// plain function pointer lets the tables be compile-time constants, and no descriptor exists until
// a row's function is called.
struct FactoryEntry {
  BYTE byType;
  Maker make;
};

// Gives the descriptor classes one common function signature, so that they fit in the same table.
// T needs a default constructor and must derive from CDescriptor; the result is later deleted
// through the base's virtual destructor.
template <class T>
std::unique_ptr<CDescriptor> Make() {
  return std::make_unique<T>();
}

// Every IC type.
constexpr FactoryEntry kCommon[] = {
    {DT_STRING_MANU, Make<CDescStringManu>},
    {DT_STRING_PROD, Make<CDescStringProd>},
    {DT_STRING_SN, Make<CDescStringSN>},
    {DT_VIDPID, Make<CDescVIDPID>},
    {DT_STRING_UBIST_NAME, Make<CDescStringUBistName>},
    {DT_STRING_IAD, Make<CDescStringIAD>},
    {DT_CODE_INFO, Make<CDescCodeInfo>},
};

// IC type 17.
constexpr FactoryEntry kI2S[] = {
    {DT_I2S0_VQ1, Make<CDescI2S0_VQ1>},
    {DT_I2S0_CHANNEL, Make<CDescI2S0Channel>},
    {DT_I2S1_VQ1, Make<CDescI2S1_VQ1>},
    {DT_I2S1_CHANNEL, Make<CDescI2S1Channel>},
    {DT_I2S_CODEC0_SETTING, Make<CDescI2SCodec0Setting>},
    {DT_I2S_CODEC1_SETTING, Make<CDescI2SCodec1Setting>},
    {DT_I2S_CODEC_COMMON_SETTING, Make<CDescI2SCodecCommonSetting>},
    {DT_I2S_CODEC_START_IN_SETTING, Make<CDescI2SCodecStartInSetting>},
    {DT_I2S_CODEC_CLOSE_IN_SETTING, Make<CDescI2SCodecCloseInSetting>},
    {DT_I2S_CODEC_START_OUT_SETTING, Make<CDescI2SCodecStartOutSetting>},
    {DT_I2S_CODEC_CLOSE_OUT_SETTING, Make<CDescI2SCodecCloseOutSetting>},
    {DT_I2S_CODEC_CLOSE_ALL_SETTING, Make<CDescI2SCodecCloseAllSetting>},
    {DT_I2S_CODEC_SUSPEND_SETTING, Make<CDescI2SCodecSuspendSetting>},
    {DT_END_POINT_TYPE, Make<CDescEndPointType>},
    {DT_I2S_EPA_VOLUME_SETTING, Make<CDescI2SEPAVolumeSetting>},
    {DT_I2S_EPB_VOLUME_SETTING, Make<CDescI2SEPBVolumeSetting>},
    {DT_I2S_EPC_VOLUME_SETTING, Make<CDescI2SEPCVolumeSetting>},
    {DT_I2S_EPD_VOLUME_SETTING, Make<CDescI2SEPDVolumeSetting>},
    {DT_I2S_EPG_VOLUME_SETTING, Make<CDescI2SEPGVolumeSetting>},
    {DT_I2S_EPH_VOLUME_SETTING, Make<CDescI2SEPHVolumeSetting>},
    {DT_I2S_EPI_VOLUME_SETTING, Make<CDescI2SEPIVolumeSetting>},
    {DT_I2S_EPJ_VOLUME_SETTING, Make<CDescI2SEPJVolumeSetting>},
    {DT_I2S_CODEC0_IN_MUTE_SETTING, Make<CDescI2SCodec0InMuteSetting>},
    {DT_I2S_CODEC0_OUT_MUTE_SETTING, Make<CDescI2SCodec0OutMuteSetting>},
    {DT_I2S_CODEC1_MUTE_SETTING, Make<CDescI2SCodec1MuteSetting>},
};

// IC types 21 and 24.
constexpr FactoryEntry kUAC[] = {
    {DT_SLB, Make<CDescSLB>},
    {DT_SMALL_CACHE_CODE, Make<CDescSmallCachecode>},
    {DT_UAC_TOP, Make<CDescUACTop>},
    {DT_EPA_INFO, Make<CDescEPAInfo>},
    {DT_EPB_INFO, Make<CDescEPBInfo>},
    {DT_EPC_INFO, Make<CDescEPCInfo>},
    {DT_EPG_INFO, Make<CDescEPGInfo>},
    {DT_EPH_INFO, Make<CDescEPHInfo>},
    {DT_EPI_INFO, Make<CDescEPIInfo>},
    {DT_INTER_CODEC_INFO, Make<CDescInterCodecInfo>},
    {DT_INTER_SPDIF_INFO, Make<CDescInterSPDIFInfo>},
    {DT_INTER_UART_INFO, Make<CDescInterUartInfo>},
    {DT_GPIO_DRIVING_INFO, Make<CDescGPIODrivingInfo>},
};

// The type codes are reused between chip families, so the IC type has to pick the table first:
// type 8 makes CDescI2S0_VQ1 for IC type 17 but has no row for 21 or 24. The span views a static
// table and owns nothing.
std::span<const FactoryEntry> FamilyOf(DWORD icType) {
  switch (icType) {
    case 17:
      return kI2S;
    case 21:
    case 24:
      return kUAC;
    default:
      // An empty span makes Find return null, which leaves other IC types with the common records
      // and the dummy.
      return {};
  }
}

// Returns the first row's function for the type, so a second row with the same type in a table
// would have no effect. Null means no row, and CreateDescriptor tests for it.
Maker Find(std::span<const FactoryEntry> table, BYTE type) {
  auto it = std::find_if(table.begin(), table.end(), [type](const FactoryEntry& e) { return e.byType == type; });
  return it == table.end() ? nullptr : it->make;
}

}  // namespace

// The common table is searched first, so a family table cannot replace a common type. Type 39 with
// IC type 21 misses kCommon and makes CDescSmallCachecode; with IC type 17 it misses both tables
// and makes CDescDummy.
std::unique_ptr<CDescriptor> CreateDescriptor(BYTE type, DWORD icType) {
  if (Maker make = Find(kCommon, type)) return make();
  if (Maker make = Find(FamilyOf(icType), type)) return make();
  // An unlisted type still yields an object, so the caller never gets a null pointer.
  return std::make_unique<CDescDummy>();
}

// The built-in images carry the same ids, so a rebuild keeps an image's id.
WORD HwApIdForIcType(DWORD icType) { return icType > 0xFF ? 0 : tv::HwApIdFor(static_cast<BYTE>(icType)); }
