// Records of one fixed size, read and written through a table of their fields.
#pragma once
#include "config/Descriptor.h"

#include <vector>

enum class ByteOrder { Little, Big };

struct FieldSpec {
  BYTE byOffset;  // from the record's byte 0
  BYTE byWidth;   // 1, 2 or 4
};

struct FixedLayout {
  BYTE byType;
  BYTE byLength;
  ByteOrder order;
  std::span<const FieldSpec> fields;
  // Defaults of a new object: head from byte 2 on, tail ending the record,
  // zeros between.
  std::span<const BYTE> head;
  std::span<const BYTE> tail;
};

class CDescFixed : public CDescriptor {
 public:
  // Takes the layout's length from rec whatever the length byte says.
  int Parse(std::span<const BYTE> rec) override;
  // Always writes the layout's length and type.
  int Build(std::span<BYTE> out) override;

  DWORD Field(size_t index) const;
  void SetField(size_t index, DWORD value);
  const FixedLayout& Layout() const { return m_layout; }

 protected:
  explicit CDescFixed(const FixedLayout& layout);
  // Gives a class the chance to limit a value before it is written.
  virtual void LimitFields() {}
  BYTE& ByteAt(size_t offset) { return m_vecRecord[offset]; }

 private:
  const FixedLayout& m_layout;
  std::vector<BYTE> m_vecRecord;  // the whole record, header bytes included
};
