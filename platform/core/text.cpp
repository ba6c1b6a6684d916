/*
 * Converts between UTF-8 bytes and wide strings behind the Windows conversion calls, and formats
 * text by the Windows printf rules. Decode and Encode do the conversion for both the API functions
 * and the win helpers; in the ANSI code pages a byte that is not valid UTF-8 becomes a lone
 * surrogate and turns back into the same byte. FormatImpl is one template for narrow and wide
 * formats: it parses each conversion itself, leaves numbers to snprintf, and sends text arguments
 * of the other width through AnsiToWide or WideToAnsi.
 */
#include <win/errors.h>
#include <win/text.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Lone low surrogates U+DC80..U+DCFF carry bytes that are not valid UTF-8.
constexpr wchar_t kEscapeBase = 0xDC00;

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one UTF-8 sequence at s[i]; returns the length consumed, 0 if invalid.
size_t DecodeOne(const unsigned char* s, size_t n, size_t i, char32_t& cp) {
  unsigned char c = s[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len;
  char32_t min;
  // The lead byte gives the length and the top bits of the code point, and min is the smallest
  // value that needs this length. For C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input is invalid, and this test keeps the loop below from
  // reading past s[n - 1].
  if (i + len > n) return 0;
  for (size_t k = 1; k < len; ++k) {
    if (!IsCont(s[i + k])) return 0;
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // Rejects overlong forms (C0 80 gives 0, below min 0x80), values above the Unicode range and
  // encoded surrogates. The last rule keeps decoded text from being mistaken for the escapes that
  // Decode makes.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes one to four bytes by the size of cp. U+20AC takes three: E2, 82, AC. The caller must
// filter out surrogates and values above 0x10FFFF, since they are not checked here.
void EncodeOne(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// CP_UTF8 is not in this set although GetACP returns it. The two decode alike but treat bad input
// differently: these code pages escape it, while CP_UTF8 replaces it with U+FFFD.
bool IsAnsi(UINT cp) { return cp == CP_ACP || cp == CP_OEMCP || cp == CP_THREAD_ACP; }

// Returns false for an invalid sequence when strict.
bool Decode(UINT codePage, bool strict, const unsigned char* s, size_t n, std::wstring& out) {
  const bool ansi = IsAnsi(codePage);
  for (size_t i = 0; i < n;) {
    char32_t cp;
    size_t len = DecodeOne(s, n, i, cp);
    if (len == 0) {
      if (strict) return false;
      // DecodeOne accepts all bytes below 0x80, so s[i] is at least 0x80 here and the escape falls
      // in DC80..DCFF: byte FF becomes U+DCFF. One byte is skipped, so decoding picks up again at
      // the very next one.
      out.push_back(ansi ? static_cast<wchar_t>(kEscapeBase + s[i]) : static_cast<wchar_t>(0xFFFD));
      ++i;
      continue;
    }
    // One wchar_t per code point; no surrogate pairs are formed, so wchar_t has to hold values up
    // to 0x10FFFF.
    out.push_back(static_cast<wchar_t>(cp));
    i += len;
  }
  return true;
}

void Encode(UINT codePage, const wchar_t* s, size_t n, std::string& out, bool& usedDefault) {
  const bool ansi = IsAnsi(codePage);
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = static_cast<char32_t>(s[i]);
    // Undoes the escape of Decode: U+DCFF becomes byte FF again. This test must come before the
    // surrogate test below, which would replace the character with '?'.
    if (ansi && cp >= 0xDC80 && cp <= 0xDCFF) {
      out.push_back(static_cast<char>(cp - kEscapeBase));
    } else if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      usedDefault = true;
      if (ansi)
        out.push_back('?');
      else
        EncodeOne(0xFFFD, out);
    } else {
      EncodeOne(cp, out);
    }
  }
}

}  // namespace

UINT GetACP() { return CP_UTF8; }

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsAnsi(codePage) && codePage != CP_UTF8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length means zero-terminated text. The terminator is then converted and counted
  // too, so "ab" gives 3; with an explicit length no terminator is added.
  size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  std::wstring out;
  if (!Decode(codePage, (flags & MB_ERR_INVALID_CHARS) != 0, reinterpret_cast<const unsigned char*>(src), n, out)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // A dstLen of 0 asks for the size needed. The conversion has already run, so a strict call
  // reports invalid input at this stage as well.
  if (dstLen == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size() * sizeof(wchar_t));
  return static_cast<int>(out.size());
}

// The flags and the caller's default character are ignored: what cannot be encoded becomes '?' in
// the ANSI code pages and U+FFFD in CP_UTF8.
int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen, LPCSTR,
                        LPBOOL usedDefaultChar) {
  if (!src || srcLen == 0 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!IsAnsi(codePage) && codePage != CP_UTF8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = srcLen < 0 ? std::wcslen(src) + 1 : static_cast<size_t>(srcLen);
  std::string out;
  bool usedDefault = false;
  Encode(codePage, src, n, out, usedDefault);
  // Set before the size checks, so a size query or a call with too small a buffer reports it too.
  if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (dstLen == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}

namespace win {

std::wstring AnsiToWide(std::string_view s) {
  std::wstring out;
  Decode(CP_ACP, false, reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
  return out;
}

std::string WideToAnsi(std::wstring_view s) {
  std::string out;
  bool used = false;
  Encode(CP_ACP, s.data(), s.size(), out, used);
  return out;
}

namespace {

// Left undefined, so that a character type other than wchar_t and char fails to compile.
template <class Ch>
struct Traits;
template <>
struct Traits<wchar_t> {
  static constexpr bool kWide = true;
};
template <>
struct Traits<char> {
  static constexpr bool kWide = false;
};

template <class Ch>
void AppendAscii(std::basic_string<Ch>& out, const char* s, size_t n) {
  // The step through unsigned char keeps a byte of 0x80 or more from being sign-extended when Ch
  // is wider.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<Ch>(static_cast<unsigned char>(s[i])));
}

template <class Ch>
void AppendText(std::basic_string<Ch>& out, const std::basic_string<Ch>& text, bool left, int width, Ch pad) {
  // A width of -1 (none given) yields no fill, and text longer than the width is never cut. Width
  // counts units of Ch, not code points.
  int fill = width > static_cast<int>(text.size()) ? width - static_cast<int>(text.size()) : 0;
  if (!left) out.append(static_cast<size_t>(fill), pad);
  out += text;
  if (left) out.append(static_cast<size_t>(fill), static_cast<Ch>(' '));
}

template <class Ch>
std::basic_string<Ch> FromNarrow(std::string_view s) {
  if constexpr (Traits<Ch>::kWide)
    return AnsiToWide(s);
  else
    return std::string(s);
}

template <class Ch>
std::basic_string<Ch> FromWide(std::wstring_view s) {
  if constexpr (Traits<Ch>::kWide)
    return std::wstring(s);
  else
    return WideToAnsi(s);
}

enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kPtr, kLongDouble };

// Reads the arguments in the order of the format, each with the type that its conversion and size
// prefix call for. A mismatch between format and arguments shifts or garbles the ones after it.
template <class Ch>
std::basic_string<Ch> FormatImpl(const Ch* fmt, va_list ap) {
  std::basic_string<Ch> out;
  if (!fmt) return out;
  for (const Ch* p = fmt; *p;) {
    if (*p != '%') {
      out.push_back(*p++);
      continue;
    }
    // Kept so that a conversion that is unknown or cut off can be copied to the output as it was
    // written.
    const Ch* start = p++;
    if (*p == '%') {
      out.push_back('%');
      ++p;
      continue;
    }
    std::string flags;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') flags.push_back(static_cast<char>(*p++));
    int width = -1;
    if (*p == '*') {
      width = va_arg(ap, int);
      // A negative width from '*' means left-aligned: -8 acts like "%-8".
      if (width < 0) {
        flags.push_back('-');
        width = -width;
      }
      ++p;
    } else if (*p >= '0' && *p <= '9') {
      width = 0;
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    int precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        // A negative precision from '*' stays negative and so counts as not given.
        precision = va_arg(ap, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    Size size = Size::kDefault;
    int charWidth = 0;  // -1 narrow, +1 wide, 0 by format kind
    // Takes prefixes until a character is none. Each one moves p on, and a later prefix overrides
    // an earlier one.
    for (bool more = true; more;) {
      switch (*p) {
        case 'h':
          ++p;
          if (*p == 'h') {
            ++p;
            size = Size::kChar;
          } else {
            size = Size::kShort;
          }
          charWidth = -1;
          break;
        case 'l':
          ++p;
          if (*p == 'l') {
            ++p;
            size = Size::kLongLong;
          } else {
            size = Size::kLong;
          }
          charWidth = 1;
          break;
        case 'w':
          ++p;
          charWidth = 1;
          break;
        case 'L':
          ++p;
          size = Size::kLongDouble;
          break;
        case 'z':
        case 't':
        case 'j':
          ++p;
          size = Size::kPtr;
          break;
        case 'I':
          if (p[1] == '6' && p[2] == '4') {
            p += 3;
            size = Size::kLongLong;
          } else if (p[1] == '3' && p[2] == '2') {
            p += 3;
            size = Size::kLong;
          } else {
            ++p;
            size = Size::kPtr;
          }
          break;
        default:
          more = false;
      }
    }
    const Ch conv = *p;
    if (!conv) {
      out.append(start, p);
      break;
    }
    ++p;
    const bool left = flags.find('-') != std::string::npos;
    const Ch pad = (flags.find('0') != std::string::npos && !left) ? Ch('0') : Ch(' ');
    char spec[64];
    char buf[512];
    // Rebuilds the conversion for snprintf with the prefix that fits the value read here.
    // "%-8.3hd" becomes "%-8.3lld", as v is a long long by then.
    auto numericSpec = [&](const char* lengthMod, char c) {
      std::snprintf(spec, sizeof spec, "%%%s", flags.c_str());
      size_t n = std::strlen(spec);
      if (width >= 0) n += static_cast<size_t>(std::snprintf(spec + n, sizeof spec - n, "%d", width));
      if (precision >= 0) n += static_cast<size_t>(std::snprintf(spec + n, sizeof spec - n, ".%d", precision));
      std::snprintf(spec + n, sizeof spec - n, "%s%c", lengthMod, c);
    };
    switch (conv) {
      case 'd':
      case 'i': {
        long long v;
        if (size == Size::kLongLong || size == Size::kPtr)
          v = va_arg(ap, long long);
        else {
          // A Windows long has 32 bits, so %ld and %I32d take an int from the list. The h and hh
          // prefixes then cut the value down: %hhd of 255 prints -1.
          int iv = va_arg(ap, int);
          v = size == Size::kChar ? static_cast<signed char>(iv) : size == Size::kShort ? static_cast<short>(iv) : iv;
        }
        numericSpec("ll", 'd');
        int n = std::snprintf(buf, sizeof buf, spec, v);
        AppendAscii(out, buf, static_cast<size_t>(n));
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        if (size == Size::kLongLong || size == Size::kPtr)
          v = va_arg(ap, unsigned long long);
        else {
          unsigned iv = va_arg(ap, unsigned);
          v = size == Size::kChar ? static_cast<unsigned char>(iv) : size == Size::kShort ? static_cast<unsigned short>(iv) : iv;
        }
        numericSpec("ll", static_cast<char>(conv));
        int n = std::snprintf(buf, sizeof buf, spec, v);
        AppendAscii(out, buf, static_cast<size_t>(n));
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // Also read for %Lf, because long double is the same as double on Windows.
        double v = va_arg(ap, double);
        numericSpec("", static_cast<char>(conv));
        int n = std::snprintf(buf, sizeof buf, spec, v);
        // snprintf returns the full length even when it had to cut the text, so n is limited to
        // the 511 characters that buf holds.
        if (n > static_cast<int>(sizeof buf) - 1) n = sizeof buf - 1;
        AppendAscii(out, buf, static_cast<size_t>(n));
        break;
      }
      case 'p': {
        void* v = va_arg(ap, void*);
        // Sixteen upper-case hexadecimal digits without 0x, as on 64-bit Windows; flags other than
        // '-' have no effect.
        int n = std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
        AppendText(out, FromNarrow<Ch>(std::string_view(buf, static_cast<size_t>(n))), left, width, Ch(' '));
        break;
      }
      case 'c':
      case 'C': {
        // Without a prefix, the lower-case letter means the width of the format and the upper-case
        // one the other width. In a wide format %c is true == true, so wide, and %C is false ==
        // true, so narrow; a narrow format swaps both.
        bool wide = charWidth != 0 ? charWidth > 0 : ((conv == 'c') == Traits<Ch>::kWide);
        int v = va_arg(ap, int);
        std::basic_string<Ch> text;
        if (wide) {
          wchar_t w = static_cast<wchar_t>(v);
          text = FromWide<Ch>(std::wstring_view(&w, 1));
        } else {
          char c = static_cast<char>(v);
          text = FromNarrow<Ch>(std::string_view(&c, 1));
        }
        AppendText(out, text, left, width, pad);
        break;
      }
      case 's':
      case 'S':
      case 'Z': {
        bool wide = charWidth != 0 ? charWidth > 0 : ((conv == 's') == Traits<Ch>::kWide);
        std::basic_string<Ch> text;
        if (wide) {
          const wchar_t* s = va_arg(ap, const wchar_t*);
          if (!s) s = L"(null)";
          // The length is measured before the precision is applied, so the text must be
          // zero-terminated even for "%.3s". Precision counts characters of the argument, before
          // it is converted.
          size_t len = std::wcslen(s);
          if (precision >= 0 && static_cast<size_t>(precision) < len) len = static_cast<size_t>(precision);
          text = FromWide<Ch>(std::wstring_view(s, len));
        } else {
          const char* s = va_arg(ap, const char*);
          if (!s) s = "(null)";
          size_t len = std::strlen(s);
          if (precision >= 0 && static_cast<size_t>(precision) < len) len = static_cast<size_t>(precision);
          text = FromNarrow<Ch>(std::string_view(s, len));
        }
        AppendText(out, text, left, width, pad);
        break;
      }
      case 'n':
        // Writing through a format is never wanted; consume the argument only.
        (void)va_arg(ap, void*);
        break;
      default:
        // No argument is taken for an unknown conversion, so those after it still get theirs.
        out.append(start, p);
        break;
    }
  }
  return out;
}

}  // namespace

// Uses up ap: the caller must not read from it afterwards, just end it with va_end.
std::wstring FormatV(const wchar_t* fmt, va_list ap) { return FormatImpl<wchar_t>(fmt, ap); }
std::string FormatV(const char* fmt, va_list ap) { return FormatImpl<char>(fmt, ap); }

std::wstring Format(const wchar_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::wstring s = FormatV(fmt, ap);
  va_end(ap);
  return s;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = FormatV(fmt, ap);
  va_end(ap);
  return s;
}

}  // namespace win
