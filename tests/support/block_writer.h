// A small writer of configuration blocks for tests, written from the block's
// layout (global header, record headers, code after the records) and not from
// the product's builder, so the reader is tested against a second producer.
#pragma once
#include <win/types.h>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tvtest {

using Bytes = std::vector<BYTE>;

// "06 2F 11 5A": hexadecimal byte pairs, blanks ignored.
Bytes Hex(std::string_view hex);
Bytes Fill(size_t count, BYTE value = 0);
Bytes operator+(Bytes a, const Bytes& b);

class BlockWriter {
 public:
  BlockWriter(BYTE memoryKind, BYTE icType, BYTE blockKind = 1);

  BlockWriter& Tag(BYTE tag);
  BlockWriter& Count(BYTE count);   // instead of the records written
  BlockWriter& Total(WORD total);   // instead of 6 + the records' bytes
  // Bytes as they stand; counted as a record unless told otherwise.
  BlockWriter& Raw(const Bytes& bytes, bool counted = true);
  // Normal header: [payload size + 2][type].
  BlockWriter& Record(BYTE type, const Bytes& payload);
  BlockWriter& HwAp(WORD hwApId, WORD version);
  BlockWriter& Eep(BYTE value);
  BlockWriter& BankCopy(BYTE value);
  BlockWriter& ForceUpdate(BYTE value);
  BlockWriter& String(BYTE type, std::string_view text, BYTE descType = 3);
  BlockWriter& VidPid(WORD vid, WORD pid, WORD thirdId);
  // [FF E7][data + 8][offset of its byte 8][data size][data].
  BlockWriter& SmallCache(const Bytes& data);
  // [06 0F][offset][size]; the code follows the records, outside the total.
  BlockWriter& CodeInfo(const Bytes& code);

  Bytes Build() const;
  size_t RecordBytes() const { return records_.size(); }

 private:
  BYTE memoryKind_, icType_, blockKind_;
  BYTE tag_ = 0xA5;
  std::optional<BYTE> count_;
  std::optional<WORD> total_;
  Bytes records_;
  int counted_ = 0;
  std::optional<size_t> codeField_;  // where the code offset goes in records_
  Bytes code_;
};

}  // namespace tvtest
