/*
 * Builds an image with BlockWriter, then cuts it behind the code record into the code and config
 * blocks. Both start as plain copies of image bytes; their header fields are patched afterwards,
 * because the length is known only once a block is complete.
 */
#include "support/otp_image.h"

#include <tv/vendor_constants.h>

namespace tvtest {

namespace {
constexpr size_t kHeader = 15;
constexpr size_t kCodeRecordHeader = 8;
void PutLE16(Bytes& b, size_t at, size_t v) {
  b[at] = static_cast<BYTE>(v);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}
}  // namespace

OtpImage MakeOtpImage(BYTE icType, size_t codeData, const std::function<void(BlockWriter&)>& addRecords,
                      BYTE blockKind) {
  BlockWriter w(0x60, icType, blockKind);
  w.HwAp(tv::HwApIdFor(icType), 0x1060).Eep(0x00);
  Bytes code(codeData);
  // Gives 5, 18, 31 and so on, repeating after 256 bytes.
  for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<BYTE>(i * 13 + 5);
  w.SmallCache(code);
  if (addRecords) addRecords(w);
  OtpImage im;
  im.bytes = w.Build();
  // For 3000 code bytes n is 3008, so the code block is 3023 bytes long. The total is read low
  // byte first.
  const size_t n = codeData + kCodeRecordHeader, total = static_cast<size_t>(im.bytes[3] | im.bytes[4] << 8);
  im.code = Bytes(im.bytes.begin(), im.bytes.begin() + static_cast<std::ptrdiff_t>(kHeader + n));
  // The IC type sits above the three kind bits: type 21 gives 0xAB here and 0xA9 for the config
  // block.
  im.code[2] = static_cast<BYTE>(icType << 3 | 3);
  PutLE16(im.code, 3, im.code.size());
  im.code[5] = 3;
  im.config = Bytes(im.bytes.begin(), im.bytes.begin() + kHeader);
  im.config.insert(im.config.end(), im.bytes.begin() + static_cast<std::ptrdiff_t>(kHeader + n),
                   im.bytes.begin() + static_cast<std::ptrdiff_t>(total));
  im.config[2] = static_cast<BYTE>(icType << 3 | 1);
  PutLE16(im.config, 3, im.config.size());
  im.config[5] = static_cast<BYTE>(im.bytes[5] + 1);
  return im;
}

}  // namespace tvtest
