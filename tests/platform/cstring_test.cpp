// CString as the class library defines it.
#include <afx/cstring.h>
#include <gtest/gtest.h>
#include <platform/resources.h>

#include <cwchar>
#include <string>

namespace {

// These tests pin down the results of CString: cutting, searching, editing, comparing, buffer
// access, formatting, conversion, tokens and string resources. Each test builds its own strings,
// but several run a chain of edits on one string, so their statements depend on the order. The
// string table test also replaces a shared resource and has to restore it.
TEST(CString, PiecesClampCountsAndStartsOutOfRange) {
  CString s(L"abcdef");
  struct Case {
    CString got;
    const wchar_t* want;
  } cases[] = {
      {s.Left(2), L"ab"},     {s.Left(99), L"abcdef"}, {s.Left(-1), L""},      {s.Right(2), L"ef"},
      {s.Right(99), L"abcdef"}, {s.Mid(4), L"ef"},       {s.Mid(99), L""},       {s.Mid(-3, 2), L"ab"},
      {s.Mid(2, 99), L"cdef"}, {s.Mid(1, 0), L""},       {s.SpanIncluding(L"ba"), L"ab"},
      {s.SpanExcluding(L"dc"), L"ab"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(CString, FindGivesZeroBasedPositionsOrMinusOne) {
  CString s(L"a.b.c");
  EXPECT_EQ(s.Find(L'.'), 1);
  EXPECT_EQ(s.Find(L'.', 2), 3);
  EXPECT_EQ(s.Find(L"b.c"), 2);
  EXPECT_EQ(s.Find(L"x"), -1);
  EXPECT_EQ(s.Find(L'.', 99), -1);
  // Start 6 lies beyond the length of 5 and gives -1, not an error.
  EXPECT_EQ(s.Find(L"a", 6), -1);
  EXPECT_EQ(s.ReverseFind(L'.'), 3);
  // The earliest position in the string counts, not the order of the set: b at 2 comes before c at
  // 4.
  EXPECT_EQ(s.FindOneOf(L"cb"), 2);
}

TEST(CString, EditsReturnWhatTheClassLibraryReturns) {
  CString s(L"a/b/c");
  EXPECT_EQ(s.Replace(L'/', L'\\'), 2);
  EXPECT_STREQ(s, L"a\\b\\c");
  EXPECT_EQ(s.Replace(L"\\", L"::"), 2);
  EXPECT_STREQ(s, L"a::b::c");
  // An empty search text matches nothing and leaves the string alone.
  EXPECT_EQ(s.Replace(L"", L"x"), 0);
  EXPECT_EQ(s.Remove(L':'), 4);
  // Replace and Remove return how many they changed, but Insert and Delete return the new length:
  // "abc" becomes "a-bc" with 4, then "bc" with 2.
  EXPECT_EQ(s.Insert(1, L"-"), 4);
  EXPECT_EQ(s.Delete(0, 2), 2);
  EXPECT_STREQ(s, L"bc");

  CString t(L" \tMixed Case\r\n");
  // Trim and its relatives edit the string in place, so each check works on a fresh copy.
  EXPECT_STREQ(CString(t).Trim(), L"Mixed Case");
  EXPECT_STREQ(CString(t).TrimLeft(), L"Mixed Case\r\n");
  EXPECT_STREQ(CString(L"xxaxx").Trim(L'x'), L"a");
  EXPECT_STREQ(CString(L"Mixed").MakeUpper(), L"MIXED");
  EXPECT_STREQ(CString(L"Mixed").MakeLower(), L"mixed");
}

TEST(CString, CompareNoCaseFoldsLettersOnly) {
  EXPECT_EQ(CString(L"/ForceRestart").CompareNoCase(L"/forcerestart"), 0);
  EXPECT_LT(CString(L"abc").CompareNoCase(L"ABD"), 0);
  EXPECT_GT(CString(L"abcd").CompareNoCase(L"ABC"), 0);
  // The underscore is 0x5F and the other character 0x7F. They differ only in bit 0x20, the one
  // that separates upper from lower case, so folding by that bit alone would wrongly make them
  // equal.
  EXPECT_NE(CString(L"a_").CompareNoCase(L"A\x7f"), 0);
  EXPECT_TRUE(CString(L"x") == L"x");
  EXPECT_TRUE(CString(L"x") != CString(L"X"));
}

TEST(CString, BufferKeepsContentAndReleaseTakesLengthToFirstZero) {
  CString s(L"ab");
  wchar_t* p = s.GetBuffer(10);
  EXPECT_EQ(p[0], L'a');
  std::wcscpy(p, L"hello");
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 5);
  // The zero at index 2 cuts "hello" to "he", because ReleaseBuffer without an argument measures
  // up to the first zero.
  s.GetBuffer(10)[2] = 0;
  s.ReleaseBuffer();
  EXPECT_STREQ(s, L"he");
  s.GetBufferSetLength(1);
  s.ReleaseBuffer(1);
  EXPECT_STREQ(s, L"h");
  s.SetAt(0, L'H');
  EXPECT_EQ(s.GetAt(0), L'H');
}

TEST(CString, FormatUsesWindowsRulesAndTakesCStringArguments) {
  CString name(L"fw.bin"), s;
  // %S takes the opposite width of the format string: narrow text in a wide format, wide text in a
  // narrow one.
  s.Format(L"%s is %d bytes, %S", name, 12, "narrow");
  EXPECT_STREQ(s, L"fw.bin is 12 bytes, narrow");
  s.AppendFormat(L" %04X", 0xABu);
  EXPECT_STREQ(s, L"fw.bin is 12 bytes, narrow 00AB");
  CStringA a;
  a.Format("%s|%S", "n", L"w");
  EXPECT_STREQ(a, "n|w");
}

TEST(CString, NarrowAndWideConvertThroughTheAnsiCodePage) {
  // The bytes C3 BC and C3 9F are UTF-8 for one character each, so the code page in use here has
  // to behave as UTF-8.
  CString w("gr\xC3\xBC\xC3\x9F");
  EXPECT_STREQ(w, L"gr\u00FC\u00DF");
  CStringA back(w);
  EXPECT_STREQ(back, "gr\xC3\xBC\xC3\x9F");
  CString s = CString(L"a") + L"b" + L'c';
  s += "d";
  EXPECT_STREQ(s, L"abcd");
}

TEST(CString, TokenizeSkipsDelimitersAndEndsWithMinusOne) {
  CString s(L",,a,b;;c");
  int pos = 0;
  std::wstring got;
  // The position turns to -1 only on the call that finds no further token, so the last token "c"
  // is still added before the loop ends.
  for (CString t = s.Tokenize(L",;", pos); pos != -1; t = s.Tokenize(L",;", pos)) got += std::wstring(t) + L"|";
  EXPECT_EQ(got, L"a|b|c|");
}

TEST(CString, LoadStringReadsTheStringTable) {
  std::string table = "777 \"Compare Data Fail!\"\n";
  platform::resources::Override(L"STRINGTABLE", 98, std::vector<unsigned char>(table.begin(), table.end()));
  CString s;
  EXPECT_TRUE(s.LoadString(777));
  EXPECT_STREQ(s, L"Compare Data Fail!");
  // A failed load must empty the string, not leave the text of the earlier load in it.
  EXPECT_FALSE(s.LoadString(778));
  EXPECT_TRUE(s.IsEmpty());
  // The override is not tied to this test's scope, so it is removed here to keep it from later
  // tests.
  platform::resources::Reset();
}

}  // namespace
