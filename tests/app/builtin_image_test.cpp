// The built-in image's key both front ends use: from the list text, the
// console's key for an empty text, and the two-image board's letter, whose
// byte is asked for only for that board.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>

#include "app/BuiltinImage.h"

namespace {

TEST(BuiltinImageKey, FromTheListTextWithTheBoardsLetter) {
  CString board, boardText;
  board.Format(L"FFU_%04X_%04X", tv::kBoardVariantVendorId, tv::kBoardVariantProductId);
  boardText.Format(L"VID_%04X&PID_%04X&REV_0100", tv::kBoardVariantVendorId, tv::kBoardVariantProductId);
  struct Case {
    CString text, emptyKey;
    BYTE select;
    CString key;
    int asked;
  };
  const Case cases[] = {
      {L"VID_1234&PID_5678&REV_0100", L"", 1, L"FFU_1234_5678", 0},
      {L"NoAmpersand", L"", 1, L"FFU", 0},
      {L"", L"", 1, L"FFU", 0},
      {L"", L"FFU_ABCD_0001", 1, L"FFU_ABCD_0001", 0},
      {boardText, L"", 0x01, board + L"H", 1},
      {boardText, L"", 0xFE, board + L"L", 1},
      {L"", board, 0x01, board + L"H", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.GetString());
    int asked = 0;
    EXPECT_EQ(c.key, BuiltinImageKey(c.text, c.emptyKey, [&] {
                ++asked;
                return c.select;
              }));
    EXPECT_EQ(c.asked, asked);
  }
}

}  // namespace
