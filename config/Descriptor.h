// Base of the configuration block's records, the record type codes and the
// record factory.
#pragma once
#include <win/types.h>

#include <memory>
#include <span>

// Type byte of a record. Types 8 and 47 are header records by position and
// I2S records (IC type 17) everywhere else.
enum DescType : BYTE {
  DT_STRING_MANU = 1,
  DT_STRING_PROD = 2,
  DT_STRING_SN = 3,
  DT_VIDPID = 4,
  DT_STRING_UBIST_NAME = 6,
  DT_STRING_IAD = 7,
  DT_EEP_INFO = 8,
  DT_I2S0_VQ1 = 8,
  DT_I2S0_CHANNEL = 9,
  DT_I2S1_VQ1 = 10,
  DT_I2S1_CHANNEL = 11,
  DT_I2S_CODEC0_SETTING = 12,
  DT_SLB = 14,
  DT_CODE_INFO = 15,
  DT_I2S_CODEC1_SETTING = 16,
  DT_BANK_COPY_INFO = 20,
  DT_FORCE_UPDATE_INFO = 21,
  DT_I2S_CODEC_COMMON_SETTING = 27,
  DT_I2S_CODEC_START_IN_SETTING = 28,
  DT_I2S_CODEC_CLOSE_IN_SETTING = 29,
  DT_I2S_CODEC_START_OUT_SETTING = 30,
  DT_I2S_CODEC_CLOSE_OUT_SETTING = 31,
  DT_I2S_CODEC_CLOSE_ALL_SETTING = 32,
  DT_I2S_CODEC_SUSPEND_SETTING = 33,
  DT_SMALL_CACHE_CODE = 39,
  DT_HWAP_VERSION = 47,
  DT_END_POINT_TYPE = 47,
  DT_I2S_EPA_VOLUME_SETTING = 48,
  DT_I2S_EPB_VOLUME_SETTING = 49,
  DT_I2S_EPC_VOLUME_SETTING = 50,
  DT_I2S_EPD_VOLUME_SETTING = 51,
  DT_I2S_EPG_VOLUME_SETTING = 52,
  DT_I2S_EPH_VOLUME_SETTING = 53,
  DT_I2S_EPI_VOLUME_SETTING = 54,
  DT_I2S_EPJ_VOLUME_SETTING = 55,
  DT_I2S_CODEC0_IN_MUTE_SETTING = 56,
  DT_I2S_CODEC0_OUT_MUTE_SETTING = 57,
  DT_I2S_CODEC1_MUTE_SETTING = 58,
  DT_UAC_TOP = 64,
  DT_EPA_INFO = 65,
  DT_EPB_INFO = 66,
  DT_EPC_INFO = 67,
  DT_EPG_INFO = 68,
  DT_EPH_INFO = 69,
  DT_EPI_INFO = 70,
  DT_INTER_CODEC_INFO = 71,
  DT_INTER_SPDIF_INFO = 72,
  DT_INTER_UART_INFO = 73,
  DT_GPIO_DRIVING_INFO = 74,
};

// Length field value that marks the extended (4-byte) record header.
inline constexpr WORD kExtendedLength = 1023;

// A record header as the block reader sees it: length of the whole record.
struct RecordHeader {
  WORD wLength = 0;
  BYTE byType = 0;
  bool bExtended = false;
};

// Reads the header at rec[0]. Fails when the bytes cannot hold the header, or
// the record (a record shorter than its own header would never move a reader).
bool ReadRecordHeader(std::span<const BYTE> rec, RecordHeader& hdr);

class CDescriptor {
 public:
  // rec runs from the record's byte 0 to the end of the loaded data.
  virtual int Parse(std::span<const BYTE> rec);
  // out runs from where the record goes to the end of the room for it;
  // 0 when the record declines or does not fit.
  virtual int Build(std::span<BYTE> out) = 0;
  virtual ~CDescriptor();

  BYTE Type() const { return m_byType; }
  WORD Length() const { return m_wLength; }
  WORD PayloadLength() const { return m_wPayloadLen; }
  // Bytes the record takes in a block, whichever header form it has.
  virtual WORD RecordSize() const { return m_wLength >= kExtendedLength ? m_wExtLength : m_wLength; }

  // Writes the header for m_wLength/m_byType into out (which must hold it).
  void WriteHeader(std::span<BYTE> out);
  // Reads the header; returns the payload's address, null when unreadable.
  const BYTE* ParseExtHeader(std::span<const BYTE> rec);

 protected:
  CDescriptor() = default;
  explicit CDescriptor(BYTE type, WORD length) : m_wLength(length), m_byType(type) {}

  WORD m_wPayloadLen = 0;
  WORD m_wLength = 0;
  WORD m_wExtLength = 0;
  BYTE m_byType = 0;
};

// A new record of the class that the type has for the IC type, with defaults.
std::unique_ptr<CDescriptor> CreateDescriptor(BYTE type, DWORD icType);

// Hardware id of the chip model that the HW AP version record names; 0 for
// IC types without one.
WORD HwApIdForIcType(DWORD icType);

// Byte order helpers for the record layouts.
inline WORD GetLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
inline void PutLE16(BYTE* p, WORD v) {
  p[0] = LOBYTE(v);
  p[1] = HIBYTE(v);
}
inline WORD GetBE16(const BYTE* p) { return static_cast<WORD>((p[0] << 8) | p[1]); }
inline void PutBE16(BYTE* p, WORD v) {
  p[0] = HIBYTE(v);
  p[1] = LOBYTE(v);
}
