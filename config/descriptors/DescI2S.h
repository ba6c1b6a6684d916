// Records of the I2S codec family (IC type 17), big-endian.
#pragma once
#include "config/descriptors/DescFixed.h"

#include <vector>

// Declares a class that adds only a constructor to CDescFixed. The constructor, defined in the
// .cpp, chooses the layout, so a new record needs a line here, a layout and a constructor there.
#define TV_I2S_FIXED(name)          \
  class name : public CDescFixed {  \
   public:                          \
    name();                         \
  }
TV_I2S_FIXED(CDescI2S0_VQ1);
TV_I2S_FIXED(CDescI2S0Channel);
TV_I2S_FIXED(CDescI2S1_VQ1);
TV_I2S_FIXED(CDescI2S1Channel);
TV_I2S_FIXED(CDescI2SCodec0Setting);
TV_I2S_FIXED(CDescI2SCodec1Setting);
TV_I2S_FIXED(CDescEndPointType);
TV_I2S_FIXED(CDescI2SEPAVolumeSetting);
TV_I2S_FIXED(CDescI2SEPBVolumeSetting);
TV_I2S_FIXED(CDescI2SEPCVolumeSetting);
TV_I2S_FIXED(CDescI2SEPDVolumeSetting);
TV_I2S_FIXED(CDescI2SEPGVolumeSetting);
TV_I2S_FIXED(CDescI2SEPHVolumeSetting);
TV_I2S_FIXED(CDescI2SEPIVolumeSetting);
TV_I2S_FIXED(CDescI2SEPJVolumeSetting);
TV_I2S_FIXED(CDescI2SCodec0InMuteSetting);
TV_I2S_FIXED(CDescI2SCodec0OutMuteSetting);
TV_I2S_FIXED(CDescI2SCodec1MuteSetting);
#undef TV_I2S_FIXED

// Codec register sequences: [length low 8 bits][type | length bits 8-9 << 6]
// [data][16-bit trailing value].
class CDescI2SCodecSeq : public CDescriptor {
 public:
  // The largest data a 10-bit length can carry.
  static constexpr size_t kMaxData = 1023 - 4;

  // Returns 0 when the stored length is under 4 or runs past rec; bytes of rec beyond that length
  // are ignored.
  int Parse(std::span<const BYTE> rec) override;
  // Works on a new object too, giving a 4-byte record with no data and the default trailing value.
  // Returns 0 when out is too small.
  int Build(std::span<BYTE> out) override;
  // The 10-bit length is never the extended form.
  WORD RecordSize() const override { return m_wLength; }

  std::span<const BYTE> Data() const { return m_vecData; }
  // FALSE, with the old data kept, when the data exceeds kMaxData.
  BOOL SetData(std::span<const BYTE> data);
  WORD TrailingValue() const { return m_wTrailing; }
  void SetTrailingValue(WORD value) { m_wTrailing = value; }

 protected:
  // The starting length of 4 is the two header bytes plus the trailing value. The type must fit
  // six bits, as Build masks off the rest.
  explicit CDescI2SCodecSeq(BYTE type) : CDescriptor(type, 4) {}

 private:
  std::vector<BYTE> m_vecData;
  // Stored high byte first, so the default is written as 00 64.
  WORD m_wTrailing = 100;
};

// Here the type is the only difference between classes, so the constructor is complete in the
// header.
#define TV_I2S_SEQ(name, type)                     \
  class name : public CDescI2SCodecSeq {           \
   public:                                         \
    name() : CDescI2SCodecSeq(type) {}             \
  }
TV_I2S_SEQ(CDescI2SCodecCommonSetting, DT_I2S_CODEC_COMMON_SETTING);
TV_I2S_SEQ(CDescI2SCodecStartInSetting, DT_I2S_CODEC_START_IN_SETTING);
TV_I2S_SEQ(CDescI2SCodecCloseInSetting, DT_I2S_CODEC_CLOSE_IN_SETTING);
TV_I2S_SEQ(CDescI2SCodecStartOutSetting, DT_I2S_CODEC_START_OUT_SETTING);
TV_I2S_SEQ(CDescI2SCodecCloseOutSetting, DT_I2S_CODEC_CLOSE_OUT_SETTING);
TV_I2S_SEQ(CDescI2SCodecCloseAllSetting, DT_I2S_CODEC_CLOSE_ALL_SETTING);
TV_I2S_SEQ(CDescI2SCodecSuspendSetting, DT_I2S_CODEC_SUSPEND_SETTING);
#undef TV_I2S_SEQ
