/*
 * Defines the big-endian records of the I2S family in two groups. Fixed-size records are pure
 * data: a field table, default bytes and a layout that CDescFixed works from. The codec sequences
 * vary in size and have their own Parse and Build, because their length takes 10 bits and borrows
 * the top two bits of the type byte. Both groups keep their contents in the object between reading
 * and writing a block.
 */
#include "config/descriptors/DescI2S.h"

#include <algorithm>

namespace {

// Only bytes 2-3 are reachable as a field; the rest of the record comes from the defaults or from
// Parse and is written back as it stands.
constexpr FieldSpec kVq0Fields[] = {{2, 2}};
// 27 bytes for a 29-byte record. The first two, 0xBB80, make field 0 equal 48000.
constexpr BYTE kI2S0Vq1Head[] = {0xBB, 0x80, 0x04, 0x08, 0x00, 0x04, 0x01, 0x05, 0x02, 0x06, 0x03, 0x07, 0x00, 0x02,
                                 0x04, 0x06, 0x01, 0x03, 0x05, 0x07, 0x01, 0x00, 0x00, 0x01, 0x00, 0x04, 0x1E};
constexpr BYTE kI2S0ChannelHead[] = {0x11, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x08};
// Field 0 starts as 0x3E80, which is 16000.
constexpr BYTE kI2S1Vq1Head[] = {0x3E, 0x80, 0x02, 0x07, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x04, 0x1E};
constexpr BYTE kI2S1ChannelHead[] = {0x00, 0x02, 0x02, 0x02};

// Codec settings: 4 single bytes, entries of {16-bit, 8-bit}, a 16-bit value.
constexpr FieldSpec kCodec0Fields[] = {{6, 2},  {8, 1},  {9, 2},  {11, 1}, {12, 2}, {14, 1}, {15, 2}, {17, 1},
                                       {18, 2}, {20, 1}, {21, 2}, {23, 1}, {24, 2}, {26, 1}, {27, 2}, {29, 1},
                                       {30, 2}, {32, 1}, {33, 2}, {35, 1}, {36, 2}, {38, 1}, {39, 2}, {41, 1},
                                       {42, 2}, {44, 1}, {45, 2}, {47, 1}, {48, 2}};
// Six 3-byte entries from byte 6 to byte 23, then the 16-bit value at 24. Entry n has its 16-bit
// part at index 2n and its 8-bit part at 2n + 1, so index 12 is the closing value. The larger
// table has 14 entries and closes at index 28.
constexpr FieldSpec kCodec1Fields[] = {{6, 2},  {8, 1},  {9, 2},  {11, 1}, {12, 2}, {14, 1}, {15, 2},
                                       {17, 1}, {18, 2}, {20, 1}, {21, 2}, {23, 1}, {24, 2}};
// Covers the four single bytes at 2-5, which have no entry in the field table; everything after
// them starts as zero.
constexpr BYTE kCodec0Head[] = {0x38, 0x04, 0x00, 0x00};
constexpr BYTE kCodec1Head[] = {0x34, 0x03, 0x00, 0x00};

// Eight 16-bit fields fill bytes 2-17. The defaults make the first four 0x0201 and the last four
// 0x0302.
constexpr FieldSpec kEndPointFields[] = {{2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}, {16, 2}};
constexpr BYTE kEndPointHead[] = {0x02, 0x01, 0x02, 0x01, 0x02, 0x01, 0x02, 0x01,
                                  0x03, 0x02, 0x03, 0x02, 0x03, 0x02, 0x03, 0x02};

// Volume settings: 32-bit values, then three 16-bit values.
constexpr FieldSpec kVolume12Fields[] = {{2, 4},  {6, 4},  {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 4}, {30, 4},
                                         {34, 4}, {38, 4}, {42, 4}, {46, 4}, {50, 2}, {52, 2}, {54, 2}};
// Six 32-bit values end at byte 25, so the 16-bit ones have indexes 6-8 here but 12-14 in the
// longer table.
constexpr FieldSpec kVolume6Fields[] = {{2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 2}, {28, 2}, {30, 2}};
// Sets the last three 16-bit fields to 0x7F00, 0x8100 and 0x0100. Placed from the record's end,
// the same six bytes land at 50 in a 56-byte record and at 26 in a 32-byte one.
constexpr BYTE kVolumeTail[] = {0x7F, 0x00, 0x81, 0x00, 0x01, 0x00};

// Nine values take 36 bytes, which with the 2-byte header gives the layout length of 38; six
// values give 26.
constexpr FieldSpec kMute9Fields[] = {{2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}, {26, 4}, {30, 4}, {34, 4}};
constexpr FieldSpec kMute6Fields[] = {{2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}};

constexpr ByteOrder BE = ByteOrder::Big;
constexpr FixedLayout kI2S0Vq1{DT_I2S0_VQ1, 29, BE, kVq0Fields, kI2S0Vq1Head, {}};
// Without a field table there is no valid index, so Field and SetField must not be called on the
// channel records.
constexpr FixedLayout kI2S0Channel{DT_I2S0_CHANNEL, 10, BE, {}, kI2S0ChannelHead, {}};
constexpr FixedLayout kI2S1Vq1{DT_I2S1_VQ1, 17, BE, kVq0Fields, kI2S1Vq1Head, {}};
constexpr FixedLayout kI2S1Channel{DT_I2S1_CHANNEL, 6, BE, {}, kI2S1ChannelHead, {}};
constexpr FixedLayout kCodec0{DT_I2S_CODEC0_SETTING, 50, BE, kCodec0Fields, kCodec0Head, {}};
constexpr FixedLayout kCodec1{DT_I2S_CODEC1_SETTING, 26, BE, kCodec1Fields, kCodec1Head, {}};
constexpr FixedLayout kEndPoint{DT_END_POINT_TYPE, 18, BE, kEndPointFields, kEndPointHead, {}};
constexpr FixedLayout kEpaVolume{DT_I2S_EPA_VOLUME_SETTING, 56, BE, kVolume12Fields, {}, kVolumeTail};
constexpr FixedLayout kEpbVolume{DT_I2S_EPB_VOLUME_SETTING, 32, BE, kVolume6Fields, {}, kVolumeTail};
constexpr FixedLayout kEpcVolume{DT_I2S_EPC_VOLUME_SETTING, 32, BE, kVolume6Fields, {}, kVolumeTail};
constexpr FixedLayout kEpdVolume{DT_I2S_EPD_VOLUME_SETTING, 32, BE, kVolume6Fields, {}, kVolumeTail};
constexpr FixedLayout kEpgVolume{DT_I2S_EPG_VOLUME_SETTING, 56, BE, kVolume12Fields, {}, kVolumeTail};
constexpr FixedLayout kEphVolume{DT_I2S_EPH_VOLUME_SETTING, 32, BE, kVolume6Fields, {}, kVolumeTail};
constexpr FixedLayout kEpiVolume{DT_I2S_EPI_VOLUME_SETTING, 32, BE, kVolume6Fields, {}, kVolumeTail};
constexpr FixedLayout kEpjVolume{DT_I2S_EPJ_VOLUME_SETTING, 32, BE, kVolume6Fields, {}, kVolumeTail};
constexpr FixedLayout kCodec0InMute{DT_I2S_CODEC0_IN_MUTE_SETTING, 38, BE, kMute9Fields, {}, {}};
constexpr FixedLayout kCodec0OutMute{DT_I2S_CODEC0_OUT_MUTE_SETTING, 38, BE, kMute9Fields, {}, {}};
constexpr FixedLayout kCodec1Mute{DT_I2S_CODEC1_MUTE_SETTING, 26, BE, kMute6Fields, {}, {}};

}  // namespace

CDescI2S0_VQ1::CDescI2S0_VQ1() : CDescFixed(kI2S0Vq1) {}
CDescI2S0Channel::CDescI2S0Channel() : CDescFixed(kI2S0Channel) {}
CDescI2S1_VQ1::CDescI2S1_VQ1() : CDescFixed(kI2S1Vq1) {}
CDescI2S1Channel::CDescI2S1Channel() : CDescFixed(kI2S1Channel) {}
CDescI2SCodec0Setting::CDescI2SCodec0Setting() : CDescFixed(kCodec0) {}
CDescI2SCodec1Setting::CDescI2SCodec1Setting() : CDescFixed(kCodec1) {}
CDescEndPointType::CDescEndPointType() : CDescFixed(kEndPoint) {}
CDescI2SEPAVolumeSetting::CDescI2SEPAVolumeSetting() : CDescFixed(kEpaVolume) {}
CDescI2SEPBVolumeSetting::CDescI2SEPBVolumeSetting() : CDescFixed(kEpbVolume) {}
CDescI2SEPCVolumeSetting::CDescI2SEPCVolumeSetting() : CDescFixed(kEpcVolume) {}
CDescI2SEPDVolumeSetting::CDescI2SEPDVolumeSetting() : CDescFixed(kEpdVolume) {}
CDescI2SEPGVolumeSetting::CDescI2SEPGVolumeSetting() : CDescFixed(kEpgVolume) {}
CDescI2SEPHVolumeSetting::CDescI2SEPHVolumeSetting() : CDescFixed(kEphVolume) {}
CDescI2SEPIVolumeSetting::CDescI2SEPIVolumeSetting() : CDescFixed(kEpiVolume) {}
CDescI2SEPJVolumeSetting::CDescI2SEPJVolumeSetting() : CDescFixed(kEpjVolume) {}
CDescI2SCodec0InMuteSetting::CDescI2SCodec0InMuteSetting() : CDescFixed(kCodec0InMute) {}
CDescI2SCodec0OutMuteSetting::CDescI2SCodec0OutMuteSetting() : CDescFixed(kCodec0OutMute) {}
CDescI2SCodec1MuteSetting::CDescI2SCodec1MuteSetting() : CDescFixed(kCodec1Mute) {}

// Does not use the base Parse, since the type byte also holds length bits. All checks come before
// the first assignment, so a rejected record leaves the object unchanged.
int CDescI2SCodecSeq::Parse(std::span<const BYTE> rec) {
  if (rec.size() < 2) return 0;
  // Bits 6-7 of the second byte become length bits 8-9: 2C 45 gives 0x100 | 0x2C = 300 and type 5.
  const WORD length = static_cast<WORD>(((rec[1] & 0xC0) << 2) | rec[0]);
  // Shorter than its header and trailing value, or longer than what is there.
  if (length < 4 || length > rec.size()) return 0;
  m_byType = rec[1] & 0x3F;
  m_wLength = length;
  m_wPayloadLen = static_cast<WORD>(length - 2);
  // For length 300 the data is the 296 bytes from 2 to 297, and the trailing value sits at 298.
  // Length 4 gives empty data.
  m_vecData.assign(rec.begin() + 2, rec.begin() + length - 2);
  m_wTrailing = GetBE16(&rec[length - 2]);
  return 1;
}

int CDescI2SCodecSeq::Build(std::span<BYTE> out) {
  // At most 1023, because SetData and the 10-bit length in Parse both hold the data to 1019 bytes.
  const size_t length = m_vecData.size() + 4;
  if (out.size() < length) return 0;
  m_wLength = static_cast<WORD>(length);
  out[0] = LOBYTE(length);
  // The reverse of Parse: for length 300, 300 >> 2 is 0x4B, and the mask leaves 0x40 beside the
  // type.
  out[1] = static_cast<BYTE>((m_byType & 0x3F) | ((length >> 2) & 0xC0));
  std::copy(m_vecData.begin(), m_vecData.end(), out.begin() + 2);
  PutBE16(&out[length - 2], m_wTrailing);
  return 1;
}

BOOL CDescI2SCodecSeq::SetData(std::span<const BYTE> data) {
  if (data.size() > kMaxData) return FALSE;
  m_vecData.assign(data.begin(), data.end());
  return TRUE;
}
