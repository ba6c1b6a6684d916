// Records that carry code: the code-information record, whose code lies after
// the block's records, and the small-cache record, which holds its code.
#pragma once
#include "config/descriptors/DescFixed.h"

#include <vector>

// [06 0F][code offset][code length], little-endian.
class CDescCodeInfo : public CDescFixed {
 public:
  CDescCodeInfo();
  // Declines while no code is set.
  int Build(std::span<BYTE> out) override;

  WORD CodeOffset() const { return static_cast<WORD>(Field(0)); }
  WORD CodeLength() const { return static_cast<WORD>(Field(1)); }
  void SetCodeOffset(WORD offset) { SetField(0, offset); }
  bool HasCode() const { return m_bHasCode; }
  std::span<const BYTE> Code() const { return m_vecCode; }
  // Keeps its own copy; the length field follows the code. FALSE when the
  // code is longer than the 16-bit length field.
  BOOL SetCode(std::span<const BYTE> code);

 private:
  bool m_bHasCode = false;
  std::vector<BYTE> m_vecCode;
};

// Extended record: [FF E7][length][data offset][data length][data].
class CDescSmallCachecode : public CDescriptor {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kMaxData = 0xFFFF - kHeaderSize;

  CDescSmallCachecode();
  int Parse(std::span<const BYTE> rec) override;
  // Declines while no data is set.
  int Build(std::span<BYTE> out) override;

  WORD DataOffset() const { return m_wDataOffset; }
  void SetDataOffset(WORD offset) { m_wDataOffset = offset; }
  WORD DataLength() const { return static_cast<WORD>(m_vecData.size()); }
  bool HasData() const { return m_bHasData; }
  std::span<const BYTE> Data() const { return m_vecData; }
  // FALSE when the data would not fit a record.
  BOOL SetData(std::span<const BYTE> data);

 private:
  WORD m_wDataOffset = 0;
  bool m_bHasData = false;
  std::vector<BYTE> m_vecData;
};
