// USB string records: [length][type][string length][descriptor type][text].
#pragma once
#include "config/Descriptor.h"

#include <string>
#include <string_view>

class CDescString : public CDescriptor {
 public:
  // Longest text a record with an 8-bit length can carry.
  static constexpr size_t kMaxText = 255 - 4;

  explicit CDescString(BYTE type = DT_STRING_MANU);
  int Parse(std::span<const BYTE> rec) override;
  int Build(std::span<BYTE> out) override;

  void SetType(BYTE type) { m_byType = type; }
  const std::string& Text() const { return m_strText; }
  // Single-byte text; FALSE (text unchanged) when it would not fit a record.
  BOOL SetText(std::string_view text);
  BYTE StringLength() const { return static_cast<BYTE>(m_strText.size() + 2); }
  BYTE DescTypeByte() const { return m_byDescType; }
  void SetDescTypeByte(BYTE value) { m_byDescType = value; }

 private:
  BYTE m_byDescType = 3;
  std::string m_strText;
};

class CDescStringManu : public CDescString {
 public:
  CDescStringManu() : CDescString(DT_STRING_MANU) {}
};
class CDescStringProd : public CDescString {
 public:
  CDescStringProd() : CDescString(DT_STRING_PROD) {}
};
class CDescStringSN : public CDescString {
 public:
  CDescStringSN() : CDescString(DT_STRING_SN) {}
};
class CDescStringUBistName : public CDescString {
 public:
  CDescStringUBistName() : CDescString(DT_STRING_UBIST_NAME) {}
};
class CDescStringIAD : public CDescString {
 public:
  CDescStringIAD() : CDescString(DT_STRING_IAD) {}
};
