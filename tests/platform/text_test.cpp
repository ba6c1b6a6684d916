// Windows printf rules and code-page conversion, as Windows documents them.
#include <gtest/gtest.h>
#include <win/console.h>
#include <win/errors.h>
#include <win/shlwapi.h>
#include <win/text.h>

#include <cstring>
#include <thread>

namespace {

// Checks text formatting, code-page conversion, console output, the last-error value and substring
// search. The formatter and converters move text between narrow UTF-8 and wide strings, and the
// tests cover both directions, including bytes that are not valid UTF-8. Conversion failures are
// reported as a zero result plus a code in GetLastError, so both are checked.
TEST(Format, WideFormatTakesWideStringForPercentS) {
  EXPECT_EQ(win::Format(L"[%s]", L"wide"), L"[wide]");
  EXPECT_EQ(win::Format(L"[%S]", "narrow"), L"[narrow]");
  // The h, l and w prefixes fix the argument's width by themselves, unlike plain %s and %S, which
  // depend on the format's own width.
  EXPECT_EQ(win::Format(L"[%hs|%ls|%ws]", "a", L"b", L"c"), L"[a|b|c]");
  EXPECT_EQ(win::Format(L"%c%C", L'x', 'y'), L"xy");
}

TEST(Format, NarrowFormatTakesNarrowStringForPercentS) {
  EXPECT_EQ(win::Format("[%s]", "narrow"), "[narrow]");
  EXPECT_EQ(win::Format("[%S]", L"wide"), "[wide]");
  EXPECT_EQ(win::Format("%c%C", 'x', L'y'), "xy");
}

TEST(Format, NumbersAndFlags) {
  struct Case {
    // Worked values: %hd keeps the low 16 bits of 0x12345, 0x2345 or 9029, and %hhu keeps 0xFF of
    // 0x1FF, 255. 1.005 is stored slightly below its decimal value and gives 1.00; 2.25 is an
    // exact tie and goes to the even digit, 2.2. Each * takes an int before its value, so 4, 1
    // prints 1 in a field of four.
    std::wstring got, want;
  } cases[] = {
      {win::Format(L"%d %u %i", -5, 4000000000u, 7), L"-5 4000000000 7"},
      {win::Format(L"%x %X %02X %08x", 255u, 255u, 5u, 0xABCu), L"ff FF 05 00000abc"},
      {win::Format(L"%0.2f|%.1f|%5.1f", 1.005, 2.25, 3.0), L"1.00|2.2|  3.0"},
      {win::Format(L"%ld %lu %lX", static_cast<LONG>(-1), static_cast<ULONG>(3), static_cast<ULONG>(0xFFFFFFFF)),
       L"-1 3 FFFFFFFF"},
      {win::Format(L"%I64d %lld %I64X", -1LL, 1LL << 40, 0x1122334455667788ULL), L"-1 1099511627776 1122334455667788"},
      {win::Format(L"%zu %Iu", static_cast<size_t>(9), static_cast<size_t>(10)), L"9 10"},
      {win::Format(L"%hd %hu %hhu", 0x12345, 0x12345, 0x1FF), L"9029 9029 255"},
      {win::Format(L"%-5d|%5d|%+d|% d", 3, 3, 3, 3), L"3    |    3|+3| 3"},
      {win::Format(L"%-6s|%6s|%.2s", L"ab", L"ab", L"abcdef"), L"ab    |    ab|ab"},
      {win::Format(L"%*d|%-*d|%.*s", 4, 1, 3, 2, 1, L"xyz"), L"   1|2  |x"},
      {win::Format(L"100%% %#x %o", 16u, 8u), L"100% 0x10 10"},
      {win::Format(L"%s|%S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)), L"(null)|(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, PointerIsSixteenUpperCaseHexDigits) {
  // Six significant digits are padded with ten zeros, with no 0x prefix.
  EXPECT_EQ(win::Format(L"%p", reinterpret_cast<void*>(0x12FF7C)), L"000000000012FF7C");
}

TEST(Format, OutsideTextAsArgumentStaysLiteral) {
  // Argument text is copied and not scanned for directives; otherwise its %s and %n would consume
  // arguments that were never passed.
  EXPECT_EQ(win::Format(L"%s", L"100% %s %n"), L"100% %s %n");
}

TEST(Format, NonAsciiTextRoundTripsBetweenNarrowAndWide) {
  EXPECT_EQ(win::Format(L"%S", "gr\xC3\xBC\xC3\x9F"), L"gr\u00FC\u00DF");
  EXPECT_EQ(win::Format("%S", L"gr\u00FC\u00DF"), "gr\xC3\xBC\xC3\x9F");
}

TEST(CodePage, SizeQueryReturnsNeededLengthIncludingTerminatorForMinusOne) {
  // Length -1 means "up to and including the terminator", so three letters need 4; an explicit
  // length of 3 counts no terminator. In the UTF-8 query, two bytes for the letter plus the
  // terminator make 3.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00FC", -1, nullptr, 0, nullptr, nullptr), 3);
}

TEST(CodePage, ShortBufferFailsWithInsufficientBuffer) {
  wchar_t out[2];
  // Clears the error so that the code read below must come from this call.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePage, ZeroSourceLengthIsInvalidParameter) {
  wchar_t out[2];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 0, out, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, InvalidAnsiBytesRoundTripLosslessly) {
  const std::string bytes("\xEF\xBB\xBF[S]\xFF\x80\xC3", 9);
  std::wstring wide = win::AnsiToWide(bytes);
  // The three-byte mark becomes one wide character and is kept, since dropping it would break the
  // round trip.
  EXPECT_EQ(wide[0], L'\uFEFF');
  EXPECT_EQ(wide.substr(1, 3), L"[S]");
  // An undecodable byte becomes 0xDC00 plus its value, here 0xFF. Valid UTF-8 never yields a lone
  // low surrogate, so the way back can tell such bytes from real text.
  EXPECT_EQ(wide[4], static_cast<wchar_t>(0xDCFF));
  EXPECT_EQ(win::WideToAnsi(wide), bytes);
}

TEST(CodePage, StrictUtf8RejectsInvalidBytes) {
  wchar_t out[8];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Without the strict flag the bad byte is replaced, not dropped: one unit for the letter and one
  // for U+FFFD.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, out, 8), 2);
  EXPECT_EQ(out[1], L'\uFFFD');
}

TEST(Console, NarrowAndWidePrintsShareOneStream) {
  win::console::Capture cap;
  WinPrintf(L"wide %s\n", L"one");
  WinPrintf("narrow %s\n", "two");
  WinPrintf(L"%S\n", "three");
  EXPECT_EQ(cap.Text(), "wide one\nnarrow two\nthree\n");
}

TEST(LastError, IsPerThread) {
  SetLastError(42);
  // The new thread starts at 0 rather than inheriting 42, and its own 7 must not leak back; the
  // join ensures it was set before the check.
  std::thread([] { EXPECT_EQ(GetLastError(), 0u); SetLastError(7); }).join();
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(StrStrIW, FindsTheFirstPlaceIgnoringTheCaseOfLettersAndNothingForAnEmptySearch) {
  const wchar_t* text = L"\\\\?\\usb#vid_2c7d&pid_5e31#SN1#{guid}";
  const struct {
    const wchar_t* search;
    // Offsets count from the start of text: the prefix fills 0 to 3, usb starts at 4, and the
    // first # is at 7 although another stands at 25, just before SN1.
    ptrdiff_t at;  // -1: not found
  } cases[] = {
      {L"USB#VID_2C7D&PID_5E31", 4}, {L"sn1", 26}, {L"#", 7}, {L"vid_2c7e", -1}, {L"", -1}, {nullptr, -1},
  };
  for (const auto& c : cases) {
    PCWSTR found = StrStrIW(text, c.search);
    // A null result has no offset, so it is mapped to -1 before any pointer subtraction.
    EXPECT_EQ(found ? found - text : -1, c.at) << (c.search ? c.search : L"(null)");
  }
  EXPECT_EQ(StrStrIW(nullptr, L"a"), nullptr);
}

}  // namespace
