// CString and CStringA: the class library's strings, over std::basic_string.
// Format takes the Windows printf rules (win::FormatV); a CString argument of
// Format may be passed as it stands, as MFC allows.
#pragma once
#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <win/resources.h>
#include <win/text.h>
#include <win/types.h>

namespace afx_detail {

// The second parameter is a tag: its type picks the result's width and its value is not used. Call
// sites pass a null pointer cast to PCXSTR.
inline std::wstring Convert(std::wstring_view s, const wchar_t*) { return std::wstring(s); }
inline std::wstring Convert(std::string_view s, const wchar_t*) { return win::AnsiToWide(s); }
inline std::string Convert(std::string_view s, const char*) { return std::string(s); }
inline std::string Convert(std::wstring_view s, const char*) { return win::WideToAnsi(s); }

template <class Ch>
size_t Length(const Ch* s) {
  return std::char_traits<Ch>::length(s);
}

// Folds A to Z alone, by the ASCII distance of 32 ('A' 65 becomes 'a' 97). Accented letters stay
// as they are, whatever the locale.
template <class Ch>
Ch FoldLower(Ch c) {
  return (c >= Ch('A') && c <= Ch('Z')) ? static_cast<Ch>(c + 32) : c;
}
template <class Ch>
Ch FoldUpper(Ch c) {
  return (c >= Ch('a') && c <= Ch('z')) ? static_cast<Ch>(c - 32) : c;
}
// The six ASCII blanks; a no-break space does not count.
template <class Ch>
bool IsSpace(Ch c) {
  return c == Ch(' ') || c == Ch('\t') || c == Ch('\r') || c == Ch('\n') || c == Ch('\v') || c == Ch('\f');
}

}  // namespace afx_detail

// One class for both widths, with YCHAR as the other one. The length is stored, so the text may
// hold zeros, but members that take a bare pointer stop at the first one. A null pointer passed as
// text counts as empty.
template <class Ch>
class CStringT {
 public:
  using XCHAR = Ch;
  using PXSTR = Ch*;
  using PCXSTR = const Ch*;
  using YCHAR = std::conditional_t<std::is_same_v<Ch, wchar_t>, char, wchar_t>;
  using PCYSTR = const YCHAR*;

  CStringT() = default;
  CStringT(PCXSTR s) : s_(s ? s : empty()) {}
  CStringT(PCYSTR s) : s_(s ? afx_detail::Convert(std::basic_string_view<YCHAR>(s), static_cast<PCXSTR>(nullptr))
                            : std::basic_string<Ch>()) {}
  // Copies n characters, zeros among them included, so s must really have that many.
  CStringT(PCXSTR s, int n) : s_(s && n > 0 ? std::basic_string<Ch>(s, static_cast<size_t>(n)) : std::basic_string<Ch>()) {}
  CStringT(Ch c, int n = 1) : s_(n > 0 ? static_cast<size_t>(n) : 0, c) {}
  // Goes through a plain pointer, so text after an embedded zero is lost when the width changes.
  CStringT(const CStringT<YCHAR>& o) : CStringT(o.GetString()) {}
  CStringT(std::basic_string<Ch> s) : s_(std::move(s)) {}
  CStringT(std::basic_string_view<Ch> s) : s_(s) {}

  CStringT& operator=(PCXSTR s) {
    s_ = s ? s : empty();
    return *this;
  }
  CStringT& operator=(PCYSTR s) { return *this = CStringT(s); }
  CStringT& operator=(Ch c) {
    s_.assign(1, c);
    return *this;
  }

  // Length and content.
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  PCXSTR GetString() const { return s_.c_str(); }
  // The pointer belongs to the string and is valid until the string is changed or destroyed.
  operator PCXSTR() const { return s_.c_str(); }
  const std::basic_string<Ch>& str() const { return s_; }
  // An index equal to the length, or a negative one (huge as size_t), makes at() throw
  // std::out_of_range.
  Ch GetAt(int i) const { return s_.at(static_cast<size_t>(i)); }
  Ch operator[](int i) const { return GetAt(i); }
  void SetAt(int i, Ch c) { s_.at(static_cast<size_t>(i)) = c; }

  // A writable buffer of at least n characters plus a terminator; the
  // content is kept. ReleaseBuffer(-1) takes the length up to the first zero.
  PXSTR GetBuffer(int n) {
    // Growing also raises the length and fills up with zeros: "abc" with n = 10 has length 10
    // until ReleaseBuffer cuts it back to 3. A smaller n changes nothing.
    if (n > GetLength()) s_.resize(static_cast<size_t>(n));
    return s_.data();
  }
  PXSTR GetBuffer() { return s_.data(); }
  PXSTR GetBufferSetLength(int n) {
    // Sets the length exactly, so unlike GetBuffer it also cuts longer text.
    s_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return s_.data();
  }
  void ReleaseBuffer(int n = -1) {
    // The view built from c_str() ends at the first zero, which finds the length after a caller
    // wrote through the buffer.
    if (n < 0) n = static_cast<int>(std::basic_string_view<Ch>(s_.c_str()).size());
    if (n < GetLength()) s_.resize(static_cast<size_t>(n));
  }
  // A negative n does not empty the string but cuts it at the first zero.
  void Truncate(int n) { ReleaseBuffer(n); }

  // Appending.
  CStringT& operator+=(const CStringT& o) {
    s_ += o.s_;
    return *this;
  }
  CStringT& operator+=(PCXSTR s) {
    if (s) s_ += s;
    return *this;
  }
  CStringT& operator+=(PCYSTR s) { return *this += CStringT(s); }
  CStringT& operator+=(Ch c) {
    s_ += c;
    return *this;
  }
  void Append(PCXSTR s) { *this += s; }
  void Append(PCXSTR s, int n) {
    if (s && n > 0) s_.append(s, static_cast<size_t>(n));
  }
  void AppendChar(Ch c) { s_ += c; }

  // Formatting with the Windows printf rules; CString arguments pass as text.
  template <class... Args>
  void Format(PCXSTR fmt, Args&&... args) {
    // The result is built in a separate string before s_ is replaced, so the string may be one of
    // its own arguments, as in s.Format(L"%s!", s).
    s_ = FormatRaw(fmt, Pass(std::forward<Args>(args))...);
  }
  template <class... Args>
  void AppendFormat(PCXSTR fmt, Args&&... args) {
    s_ += FormatRaw(fmt, Pass(std::forward<Args>(args))...);
  }
  template <class... Args>
  void Format(UINT id, Args&&... args) {
    CStringT fmt;
    // When the id has no text, the string keeps its old content.
    if (fmt.LoadString(id)) Format(fmt.GetString(), std::forward<Args>(args)...);
  }
  void FormatV(PCXSTR fmt, va_list ap) { s_ = win::FormatV(fmt, ap); }

  // The string-table text of id; FALSE (and empty) when there is none.
  BOOL LoadString(UINT id) {
    const wchar_t* text = nullptr;
    // With a size of 0, LoadStringW stores a pointer to the resource's own text instead of copying
    // it. That text need not end in a zero, so the returned length n is what bounds it.
    int n = LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || !text) {
      Empty();
      return FALSE;
    }
    s_ = afx_detail::Convert(std::wstring_view(text, static_cast<size_t>(n)), static_cast<PCXSTR>(nullptr));
    return TRUE;
  }

  // Comparison.
  int Compare(PCXSTR s) const { return Sign(s_.compare(s ? s : empty())); }
  // Returns -1, 0 or 1. When one text is the start of the other, the shorter is less: "ABC"
  // against "abcd" gives -1.
  int CompareNoCase(PCXSTR s) const {
    std::basic_string_view<Ch> a(s_), b(s ? s : empty());
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      Ch x = afx_detail::FoldLower(a[i]), y = afx_detail::FoldLower(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  friend bool operator==(const CStringT& a, const CStringT& b) { return a.s_ == b.s_; }
  // Needed besides the overload above: with a literal, converting it to CStringT and converting
  // the string to a pointer would otherwise be equally good, and the call ambiguous. A null b
  // equals an empty string.
  friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
  friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
  friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
  friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
  friend bool operator!=(PCXSTR a, const CStringT& b) { return !(b == a); }
  friend bool operator<(const CStringT& a, const CStringT& b) { return a.s_ < b.s_; }
  friend CStringT operator+(const CStringT& a, const CStringT& b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT& a, PCXSTR b) { return CStringT(a.s_ + (b ? b : empty())); }
  friend CStringT operator+(PCXSTR a, const CStringT& b) { return CStringT((a ? a : empty()) + b.s_); }
  friend CStringT operator+(const CStringT& a, Ch b) { return CStringT(a.s_ + b); }
  friend CStringT operator+(Ch a, const CStringT& b) { return CStringT(a + b.s_); }

  // Pieces. Counts and starts out of range are clamped, as MFC does.
  CStringT Left(int n) const { return CStringT(s_.substr(0, Clamp(n))); }
  CStringT Right(int n) const {
    // Clamping keeps the subtraction below from wrapping: "hello" with n = 2 starts at 3 and gives
    // "lo", and n = 9 gives the whole text.
    size_t k = Clamp(n);
    return CStringT(s_.substr(s_.size() - k));
  }
  CStringT Mid(int first) const { return CStringT(s_.substr(Clamp(first))); }
  CStringT Mid(int first, int n) const {
    size_t f = Clamp(first);
    // substr shortens a count that runs past the end; it would throw for a start past the end,
    // which Clamp rules out.
    return CStringT(s_.substr(f, n > 0 ? static_cast<size_t>(n) : 0));
  }
  // The leading run of characters from set: "12ab" with the digits gives "12". SpanExcluding
  // returns the run before the first of them.
  CStringT SpanIncluding(PCXSTR set) const { return Left(static_cast<int>(Span(set, true))); }
  CStringT SpanExcluding(PCXSTR set) const { return Left(static_cast<int>(Span(set, false))); }

  // Searching: positions are 0-based, -1 when not found.
  int Find(Ch c, int start = 0) const { return Pos(start < 0 ? s_.npos : s_.find(c, Clamp(start))); }
  int Find(PCXSTR sub, int start = 0) const {
    // A start equal to the length is allowed, and there an empty sub is still found.
    if (!sub || start < 0 || start > GetLength()) return -1;
    return Pos(s_.find(sub, static_cast<size_t>(start)));
  }
  int ReverseFind(Ch c) const { return Pos(s_.rfind(c)); }
  int FindOneOf(PCXSTR set) const { return set ? Pos(s_.find_first_of(set)) : -1; }

  // Editing; each returns what MFC returns.
  int Replace(Ch from, Ch to) {
    int n = 0;
    for (Ch& c : s_)
      if (c == from) c = to, ++n;
    return n;
  }
  int Replace(PCXSTR from, PCXSTR to) {
    // An empty search text would match at the same place for ever.
    if (!from || !*from) return 0;
    std::basic_string<Ch> f(from), t(to ? to : empty()), out;
    int n = 0;
    size_t pos = 0;
    // Searches the old text left to right and never looks at what was put in: "aaa" with "aa" to
    // "b" gives "ba" and a count of 1.
    for (size_t hit; (hit = s_.find(f, pos)) != s_.npos; pos = hit + f.size(), ++n) out.append(s_, pos, hit - pos).append(t);
    out.append(s_, pos);
    s_ = std::move(out);
    return n;
  }
  int Remove(Ch c) {
    size_t before = s_.size();
    std::erase(s_, c);
    return static_cast<int>(before - s_.size());
  }
  int Insert(int index, PCXSTR s) {
    // A negative index inserts at the front and one past the end appends.
    if (s) s_.insert(Clamp(index), s);
    return GetLength();
  }
  int Insert(int index, Ch c) {
    s_.insert(Clamp(index), 1, c);
    return GetLength();
  }
  int Delete(int index, int count = 1) {
    // Unlike Insert, an index out of range is not clamped and deletes nothing; a count too large
    // stops at the end.
    if (index >= 0 && count > 0 && index < GetLength()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
    return GetLength();
  }
  CStringT& MakeUpper() {
    for (Ch& c : s_) c = afx_detail::FoldUpper(c);
    return *this;
  }
  CStringT& MakeLower() {
    for (Ch& c : s_) c = afx_detail::FoldLower(c);
    return *this;
  }
  CStringT& MakeReverse() {
    std::reverse(s_.begin(), s_.end());
    return *this;
  }
  CStringT& TrimLeft() { return TrimLeftIf([](Ch c) { return afx_detail::IsSpace(c); }); }
  CStringT& TrimRight() { return TrimRightIf([](Ch c) { return afx_detail::IsSpace(c); }); }
  CStringT& Trim() { return TrimLeft().TrimRight(); }
  CStringT& TrimLeft(Ch t) { return TrimLeftIf([t](Ch c) { return c == t; }); }
  CStringT& TrimRight(Ch t) { return TrimRightIf([t](Ch c) { return c == t; }); }
  CStringT& Trim(Ch t) { return TrimLeft(t).TrimRight(t); }
  // A null or empty set trims nothing.
  CStringT& TrimLeft(PCXSTR set) { return TrimLeftIf(InSet(set)); }
  CStringT& TrimRight(PCXSTR set) { return TrimRightIf(InSet(set)); }
  CStringT& Trim(PCXSTR set) { return TrimLeft(set).TrimRight(set); }

  // The next token after start, skipping leading delimiters; start becomes
  // -1 (and the result empty) when no token is left.
  CStringT Tokenize(PCXSTR delims, int& start) const {
    // The last token leaves start past the end, so the call after it lands here. Loop until start
    // is -1.
    if (start < 0 || start >= GetLength()) {
      start = -1;
      return CStringT();
    }
    std::basic_string_view<Ch> d(delims ? delims : empty());
    size_t b = s_.find_first_not_of(d, static_cast<size_t>(start));
    if (b == s_.npos) {
      start = -1;
      return CStringT();
    }
    size_t e = s_.find_first_of(d, b);
    if (e == s_.npos) e = s_.size();
    // Steps over the delimiter that ended the token. For "a,,b" and ",", start goes 0, 2, 5 with
    // tokens "a" and "b", and then -1.
    start = static_cast<int>(e + 1);
    return CStringT(s_.substr(b, e - b));
  }

 private:
  static PCXSTR empty() {
    static const Ch z[1] = {0};
    return z;
  }
  static int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }
  static int Pos(size_t p) { return p == std::basic_string<Ch>::npos ? -1 : static_cast<int>(p); }
  // Brings a count or position into 0..length, the range that substr and insert accept without
  // throwing.
  size_t Clamp(int n) const { return n <= 0 ? 0 : std::min(static_cast<size_t>(n), s_.size()); }
  size_t Span(PCXSTR set, bool including) const {
    std::basic_string_view<Ch> st(set ? set : empty());
    size_t p = including ? s_.find_first_not_of(st) : s_.find_first_of(st);
    // When no character ends the run, it covers the whole string.
    return p == s_.npos ? s_.size() : p;
  }
  static auto InSet(PCXSTR set) {
    // The predicate owns a copy of the set and so does not depend on the caller's pointer.
    return [v = std::basic_string<Ch>(set ? set : empty())](Ch c) { return v.find(c) != v.npos; };
  }
  template <class F>
  CStringT& TrimLeftIf(F f) {
    size_t i = 0;
    while (i < s_.size() && f(s_[i])) ++i;
    s_.erase(0, i);
    return *this;
  }
  template <class F>
  CStringT& TrimRightIf(F f) {
    size_t n = s_.size();
    while (n > 0 && f(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
  }

  template <class T>
  static decltype(auto) Pass(T&& v) {
    using D = std::decay_t<T>;
    // A class object cannot be read back as a pointer from a variable argument list, so its text
    // pointer is passed instead. The width is not converted: a CStringA in a wide format needs %S
    // or %hs.
    if constexpr (std::is_same_v<D, CStringT<wchar_t>> || std::is_same_v<D, CStringT<char>>)
      return v.GetString();
    else
      return std::forward<T>(v);
  }
  // A C-style variadic function, because win::FormatV reads a va_list, which a parameter pack
  // cannot supply.
  static std::basic_string<Ch> FormatRaw(PCXSTR fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::basic_string<Ch> s = win::FormatV(fmt ? fmt : empty(), ap);
    va_end(ap);
    return s;
  }

  std::basic_string<Ch> s_;
};

using CString = CStringT<wchar_t>;
using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;
