// OTP firmware images for tests and the two VD blocks a download makes of
// one, written from the block rule (not from the product's split): the code
// block is the 15 header bytes and the code record, the config block the 15
// header bytes and the records behind the code record, each with its own
// kind, length and count in the header.
#pragma once
#include <functional>

#include "support/block_writer.h"

namespace tvtest {

struct OtpImage {
  Bytes bytes, code, config;
};

// HW AP and EEPROM-information records, a code record of codeData bytes
// (a counting pattern), then what addRecords writes.
OtpImage MakeOtpImage(BYTE icType, size_t codeData, const std::function<void(BlockWriter&)>& addRecords,
                      BYTE blockKind = 2);

}  // namespace tvtest
