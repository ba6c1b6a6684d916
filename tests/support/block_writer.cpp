/*
 * Assembles configuration blocks as byte vectors, with 16-bit fields low byte first. Chained calls
 * append encoded records to one buffer; Build puts a six-byte header before them and the code
 * after them. Build patches copies, so a writer can be extended and built again.
 */
#include "support/block_writer.h"

#include <stdexcept>
#include <string>

namespace tvtest {
namespace {

void PutLE16(Bytes& b, size_t at, unsigned v) {
  b[at] = static_cast<BYTE>(v & 0xFF);
  b[at + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
}

void AppendLE16(Bytes& b, unsigned v) {
  b.push_back(static_cast<BYTE>(v & 0xFF));
  b.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
}

}  // namespace

Bytes Hex(std::string_view hex) {
  Bytes out;
  std::string digits;
  for (char c : hex)
    if (c != ' ' && c != '\n') digits.push_back(c);
  if (digits.size() % 2) throw std::invalid_argument("odd number of hex digits");
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes Fill(size_t count, BYTE value) { return Bytes(count, value); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

BlockWriter::BlockWriter(BYTE memoryKind, BYTE icType, BYTE blockKind)
    : memoryKind_(memoryKind), icType_(icType), blockKind_(blockKind) {}

BlockWriter& BlockWriter::Tag(BYTE tag) {
  tag_ = tag;
  return *this;
}

BlockWriter& BlockWriter::Count(BYTE count) {
  count_ = count;
  return *this;
}

BlockWriter& BlockWriter::Total(WORD total) {
  total_ = total;
  return *this;
}

BlockWriter& BlockWriter::Raw(const Bytes& bytes, bool counted) {
  records_.insert(records_.end(), bytes.begin(), bytes.end());
  // One call counts as one record, however many the bytes hold.
  if (counted) ++counted_;
  return *this;
}

BlockWriter& BlockWriter::Record(BYTE type, const Bytes& payload) {
  // The size byte covers itself and the type, so Eep(5) appends 03 08 05. It has room for payloads
  // up to 253 bytes.
  return Raw(Bytes{static_cast<BYTE>(payload.size() + 2), type} + payload);
}

BlockWriter& BlockWriter::HwAp(WORD hwApId, WORD version) {
  Bytes p;
  AppendLE16(p, hwApId);
  AppendLE16(p, version);
  return Record(47, p);
}

BlockWriter& BlockWriter::Eep(BYTE value) { return Record(8, {value}); }
BlockWriter& BlockWriter::BankCopy(BYTE value) { return Record(20, {value}); }
BlockWriter& BlockWriter::ForceUpdate(BYTE value) { return Record(21, {value}); }

BlockWriter& BlockWriter::String(BYTE type, std::string_view text, BYTE descType) {
  // The text carries its own length inside the record's: "AB" with descType 3 becomes 04 03 41 42,
  // and the record's size byte is 6.
  Bytes p{static_cast<BYTE>(text.size() + 2), descType};
  p.insert(p.end(), text.begin(), text.end());
  return Record(type, p);
}

BlockWriter& BlockWriter::VidPid(WORD vid, WORD pid, WORD thirdId) {
  Bytes p;
  AppendLE16(p, vid);
  AppendLE16(p, pid);
  AppendLE16(p, thirdId);
  return Record(4, p);
}

BlockWriter& BlockWriter::SmallCache(const Bytes& data) {
  Bytes r{0xFF, 0xE7};
  AppendLE16(r, static_cast<unsigned>(data.size() + 8));
  // Must be computed before Raw appends: header, earlier records and this record's 8 leading bytes
  // give the data's offset in the block, 14 for a first record.
  AppendLE16(r, static_cast<unsigned>(6 + records_.size() + 8));
  AppendLE16(r, static_cast<unsigned>(data.size()));
  return Raw(r + data);
}

BlockWriter& BlockWriter::CodeInfo(const Bytes& code) {
  // Skips the size and type bytes to reach the two zero bytes that Build overwrites, since later
  // records still move the code.
  codeField_ = records_.size() + 2;
  code_ = code;
  Bytes p{0, 0};
  AppendLE16(p, static_cast<unsigned>(code.size()));
  return Record(15, p);
}

Bytes BlockWriter::Build() const {
  // The IC type sits above three bits of block kind: 2 and 1 give 0x11.
  Bytes out{memoryKind_, tag_, static_cast<BYTE>((icType_ << 3) | (blockKind_ & 7)), 0, 0,
            count_.value_or(static_cast<BYTE>(counted_))};
  PutLE16(out, 3, total_.value_or(static_cast<WORD>(6 + records_.size())));
  Bytes records = records_;
  // Uses the real record size, even when Total overrides the header's.
  if (codeField_) PutLE16(records, *codeField_, static_cast<unsigned>(6 + records_.size()));
  return out + records + code_;
}

}  // namespace tvtest
