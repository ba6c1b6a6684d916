// The device's version words and texts from its status pages, the active
// code-information entry and the boot-mode texts.
#include <gtest/gtest.h>
#include <tv/vendor_constants.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flows/StatusPage.h"

namespace {

// Feeds hand-built status pages to the parsing functions and compares the resulting words and
// texts. Page 0 has two eight-byte code entries, A at 0x40 and B at 0x48, and the leading byte of
// A also selects the layout in which the code information is stored. Page 128 has eight version
// bytes at 0x0C, which ReadDeviceVersion uses for the boot modes tied to that page; for other
// modes it follows the kind passed in. The helpers leave unnamed bytes at zero, and everything is
// passed by argument, with no device or global involved.
StatusPage0 Page0(std::vector<std::pair<size_t, BYTE>> bytes) {
  StatusPage0 p{};
  for (auto [at, v] : bytes) p[at] = v;
  return p;
}

// The parameter is really a pointer, so its 8 is not enforced: the caller must supply at least
// eight bytes, which land at 0x0C to 0x13.
StatusPage128 Page128(const BYTE c[8]) {
  StatusPage128 p{};
  std::copy_n(c, 8, p.begin() + 0x0C);
  return p;
}

struct EntryCase {
  BYTE a0, b0;
  size_t active;  // 0x40 or 0x48
};

// The low nibble of the leading byte is what counts: 0 means empty, and 0xB in entry B
// disqualifies it. So 0x30 with 0x21 selects B, while 0x30 with 0x2B, or 0x31 with 0x21, stays
// with A. If both are empty the answer is still A, never a null pointer.
TEST(StatusPageTexts, TheActiveEntryIsBOnlyWhenAIsEmptyAndBIsNeitherEmptyNorB) {
  const EntryCase cases[] = {{0x30, 0x21, 0x48}, {0x30, 0x2B, 0x40}, {0x31, 0x21, 0x40}, {0x20, 0x00, 0x40},
                             {0x00, 0x21, 0x48}, {0x00, 0x3B, 0x40}, {0x10, 0x35, 0x48}};
  for (const EntryCase& c : cases) {
    const StatusPage0 p = Page0({{0x40, c.a0}, {0x48, c.b0}});
    EXPECT_EQ(p.data() + c.active, ActiveCodeEntry(p)) << std::hex << int(c.a0) << " " << int(c.b0);
  }
}

// The high nibble of byte 0x40 picks the layout. With 2, four bytes are taken from 0x4C on,
// swapped within each pair, and the rest are zero; with 3, eight bytes are taken in order from
// 0x4C; in the other rows the active entry is copied as it stands.
TEST(StatusPageTexts, CodeInfoByActiveEntryAndAsHighNibble) {
  std::vector<std::pair<size_t, BYTE>> bytes;
  // Each byte holds its own offset, so the expected lists read as source addresses. The fill runs
  // to 0x53 because the layout for nibble 3 reads past the end of entry B.
  for (size_t i = 0x40; i < 0x54; ++i) bytes.push_back({i, static_cast<BYTE>(i)});
  struct {
    BYTE a0, b0;
    std::vector<BYTE> want;
  } cases[] = {
      {0x00, 0x21, {0x21, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F}},  // B
      {0x20, 0x00, {0x4D, 0x4C, 0x4F, 0x4E, 0, 0, 0, 0}},
      {0x31, 0x00, {0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x53}},
      {0x11, 0x00, {0x11, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}},  // A
  };
  for (const auto& c : cases) {
    StatusPage0 p = Page0(bytes);
    p[0x40] = c.a0;
    p[0x48] = c.b0;
    BYTE out[8] = {};
    StatusPageCodeInfo(p, out);
    EXPECT_EQ(c.want, std::vector<BYTE>(out, out + 8)) << std::hex << int(c.a0);
  }
  StatusPage0 p = Page0(bytes);
  p[0x40] = 0x11;
  EXPECT_EQ(0x43, StatusPageCodeByte(p));
  // Here the byte at 0x47 is the high half and 0x46 the low half. The version text prints the same
  // two bytes in page order, so the orders must not be unified.
  EXPECT_EQ(0x4746, StatusPageCodeWord(p));
}

struct VersionCase {
  const char* name;
  StatusPage0 page0;
  BYTE bootMode;
  int kind;  // as the device reported it
  std::wstring text;
  std::vector<WORD> words;
};

// The first byte splits into nibbles: 0x12 and 0x03 give the words 1, 2, 3 and the text "1.203",
// and the other bytes join in pairs, high byte first. The kind 2 page ends in 4 where page 128
// ends in 3, so reading the wrong source shows in the result.
TEST(StatusPageTexts, VersionWordsAndTextBySource) {
  const BYTE shipped[8] = {0x12, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03};
  const StatusPage128 page128 = Page128(shipped);
  // Kind 2: the image's bytes b0..b7 at 0x4F, 0x4E, 0x4D, 0x4C, 0x53, 0x52, 0x51, 0x50.
  const StatusPage0 kind2 = Page0({{0x40, 0x31},
                                   {0x4F, 0x12},
                                   {0x4E, 0x03},
                                   {0x4D, 0x00},
                                   {0x4C, 0x01},
                                   {0x53, 0x00},
                                   {0x52, 0x02},
                                   {0x51, 0x00},
                                   {0x50, 0x04}});
  // The bytes come out swapped within each pair, 0x4D before 0x4C and 0x4F before 0x4E, giving
  // 0xABCD-0102. The two words this kind does not use must be zero.
  const StatusPage0 kind1 = Page0({{0x40, 0x21}, {0x4D, 0xAB}, {0x4C, 0xCD}, {0x4F, 0x01}, {0x4E, 0x02}});
  // The text takes 0x43, then 0x46 and 0x47, then byte 5 before byte 4, hence 7E01 at the end.
  const StatusPage0 kind0 = Page0({{4, 0x01}, {5, 0x7E}, {0x40, 0x11}, {0x43, 0x5A}, {0x46, 0x0C}, {0x47, 0xD3}});
  const VersionCase cases[] = {
      {"page 128 SPI&OTP", kind0, 0x18, 0, L"1.203.0001-0002.0003", {1, 2, 3, 1, 2, 3}},
      {"page 128 ROM&OTP", kind0, 0x10, 0, L"1.203.0001-0002.0003", {1, 2, 3, 1, 2, 3}},
      {"page 128 ROM&SPI", kind0, 0x20, 0, L"1.203.0001-0002.0003", {1, 2, 3, 1, 2, 3}},
      {"kind 2", kind2, 0x08, 2, L"1.203.0001-0002.0004", {1, 2, 3, 1, 2, 4}},
      {"kind 1", kind1, 0x00, 1, L"0xABCD-0102", {0xAB, 0xCD, 0x01, 0x02, 0, 0}},
      {"kind 0", kind0, 0x08, 0, L"0x5A-0CD3-7E01", {0x5A, 0x0C, 0xD3, 0x7E, 0x01, 0}},
  };
  for (const VersionCase& c : cases) {
    const DeviceVersion v = ReadDeviceVersion(c.page0, page128, c.bootMode, c.kind);
    EXPECT_EQ(c.text, std::wstring(v.strText.GetString())) << c.name;
    EXPECT_EQ(c.words, std::vector<WORD>(v.wWords, v.wWords + 6)) << c.name;
  }
  EXPECT_EQ(2, CodeKindOf(kind2));
  EXPECT_EQ(1, CodeKindOf(kind1));
  EXPECT_EQ(0, CodeKindOf(kind0));
}

// The zeroed page 0 cannot supply these words, so they must come from page 128. The expected
// values are computed from the constant, so a new built-in version needs no change here.
TEST(StatusPageTexts, TheImagesVersionBytesOnPage128GiveTheWordsStartCompares) {
  const DeviceVersion v = ReadDeviceVersion(StatusPage0{}, Page128(tv::kBuiltinCodeVersion), kBootModeSpiOtp, 0);
  const BYTE* b = tv::kBuiltinCodeVersion;
  const std::vector<WORD> want = {static_cast<WORD>(b[0] >> 4), static_cast<WORD>(b[0] & 0xF), b[1],
                                  static_cast<WORD>(b[2] << 8 | b[3]), static_cast<WORD>(b[4] << 8 | b[5]),
                                  static_cast<WORD>(b[6] << 8 | b[7])};
  EXPECT_EQ(want, std::vector<WORD>(v.wWords, v.wWords + 6));
}

TEST(StatusPageTexts, CodeInfoAndDeviceInformationTexts) {
  const StatusPage0 p = Page0({{0x40, 0x11}, {0x43, 0x01}, {0x44, 0x02}, {0x45, 0x03}, {0x46, 0x04}, {0x47, 0x05}});
  EXPECT_EQ(std::wstring(L"0x01-0203-0405"), CodeInfoText(p).GetString());
  EXPECT_EQ(std::wstring(L"1.203.0001-0002.0003-VID2C7D&&PID5E31"),
            WithVidPid(L"1.203.0001-0002.0003", 0x2C7D, 0x5E31).GetString());
}

// The doubled ampersand is part of the string, as Win32 controls treat a single one as a mnemonic
// mark. ChooseRomReset is tested against the same spelling of "ROM&&SPI", so the two must change
// together. Mode 0x01 gives "Unknown", which shows that stray bits are not masked off.
TEST(StatusPageTexts, BootModeTexts) {
  const struct {
    BYTE mode;
    const wchar_t* text;
    bool page128;
  } cases[] = {{0x00, L"ROM", false},     {0x08, L"SPI", false},      {0x10, L"ROM&&OTP", true},
               {0x18, L"SPI&&OTP", true}, {0x20, L"ROM&&SPI", true},  {0xFF, L"Unknown", false},
               {0x01, L"Unknown", false}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.text, BootModeText(c.mode)) << int(c.mode);
    EXPECT_EQ(c.page128, IsPage128BootMode(c.mode)) << int(c.mode);
  }
}

}  // namespace
