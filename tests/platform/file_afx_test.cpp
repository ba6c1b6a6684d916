// CFile and CStdioFile as the class library defines them.
#include <afx/file.h>
#include <gtest/gtest.h>
#include <platform/paths.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/fixtures.h"

namespace {

// These tests compare what CFile and CStdioFile do with the bytes that end up on disk. Put and Get
// go round the class library through the host path and open in binary mode, so no line end is
// translated on that side. A test prepares a file with Put, works on it through the classes and
// checks the result with Get or the reported cause. The fixture's own bench gives each test a
// fresh C: drive.
class AfxFile : public ::testing::Test {
 protected:
  static void Put(const std::wstring& path, const std::string& bytes) {
    std::ofstream(platform::ToHostPath(path), std::ios::binary) << bytes;
  }
  static std::string Get(const std::wstring& path) {
    std::ifstream in(platform::ToHostPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  tvtest::FreshBench bench_;
  const wchar_t* path_ = L"C:\\Windows\\Temp\\t.txt";
};

TEST_F(AfxFile, TextModeStoresEveryLineFeedAsCrLf) {
  CStdioFile f;
  ASSERT_TRUE(f.Open(path_, CFile::modeCreate | CFile::modeWrite | CFile::typeText));
  f.WriteString(L"pass\n");
  f.WriteString(L"ends in CR LF\r\n");
  f.Close();
  // Text mode puts a CR before every line feed without looking at what precedes it, so a text that
  // already ends in CR LF is stored with two CRs.
  EXPECT_EQ(Get(path_), "pass\r\nends in CR LF\r\r\n");
}

TEST_F(AfxFile, BinaryModeStoresBytesAsTheyAre) {
  CStdioFile f;
  ASSERT_TRUE(f.Open(path_, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary));
  f.WriteString(L"a\nb");
  f.Close();
  EXPECT_EQ(Get(path_), "a\nb");
}

TEST_F(AfxFile, ReadStringEndsAtLineFeedWithCrLfFolded) {
  // A CR LF pair straddling the read-ahead boundary folds too; a lone CR stays.
  std::string longLine(4095, 'x');
  Put(path_, "[S]\r\nk=1\nlone\rcr\r\n" + longLine + "\r\nlast");
  CStdioFile f(path_, CFile::modeRead | CFile::shareDenyNone | CFile::typeText);
  CString line;
  std::wstring got;
  while (f.ReadString(line)) got += std::wstring(line.GetString()) + L"|";
  // The bars show where each line ended. The last line has no line end in the file but is still
  // returned before ReadString reports the end.
  EXPECT_EQ(got, L"[S]|k=1|lone\rcr|" + std::wstring(4095, L'x') + L"|last|");
}

TEST_F(AfxFile, ReadStringIntoABufferKeepsTheLineFeed) {
  Put(path_, "ab\r\ncd");
  CStdioFile f(path_, CFile::modeRead);
  wchar_t buf[8];
  EXPECT_STREQ(f.ReadString(buf, 8), L"ab\n");
  // The size includes the closing zero, so 2 leaves room for one character. The rest of the line
  // stays for the next call.
  EXPECT_STREQ(f.ReadString(buf, 2), L"c");
  EXPECT_STREQ(f.ReadString(buf, 8), L"d");
  EXPECT_EQ(f.ReadString(buf, 8), nullptr);
}

TEST_F(AfxFile, NoTruncateKeepsContentAndSeekToEndAppends) {
  Put(path_, "head\r\n");
  CStdioFile f;
  // With modeNoTruncate, modeCreate opens an existing file without emptying it.
  ASSERT_TRUE(f.Open(path_, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite | CFile::typeText));
  CString first;
  EXPECT_TRUE(f.ReadString(first));
  EXPECT_STREQ(first, L"head");
  f.SeekToEnd();
  f.WriteString(L"line\n");
  // Both lines take 6 stored bytes, 4 letters and CR LF, which makes 12. The length must already
  // be right before Close.
  EXPECT_EQ(f.GetLength(), 12u);
  f.Close();
  EXPECT_EQ(Get(path_), "head\r\nline\r\n");
}

TEST_F(AfxFile, OpenFailureFillsTheExceptionAndTheConstructorThrowsIt) {
  CFile f;
  CFileException e;
  EXPECT_FALSE(f.Open(L"C:\\missing.bin", CFile::modeRead, &e));
  EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(e.m_lOsError, ERROR_FILE_NOT_FOUND);
  wchar_t msg[128];
  EXPECT_TRUE(e.GetErrorMessage(msg, 128));
  EXPECT_NE(std::wstring(msg).find(L"C:\\missing.bin"), std::wstring::npos);

  // The value -1 stays if the constructor throws nothing, so the check below then fails too.
  int cause = -1;
  try {
    CFile g(L"C:\\no\\such\\dir\\x.bin", CFile::modeCreate | CFile::modeWrite);
  } catch (CFileException* ex) {
    cause = ex->m_cause;
    // The exception is thrown as a pointer, and the catching code has to release it with Delete.
    ex->Delete();
  }
  EXPECT_EQ(cause, CFileException::badPath);
}

TEST_F(AfxFile, ShareFlagsMapToTheSharingModes) {
  Put(path_, "x");
  CFile exclusive(path_, CFile::modeRead | CFile::shareExclusive);
  CFile other;
  CFileException e;
  EXPECT_FALSE(other.Open(path_, CFile::modeRead | CFile::shareDenyNone, &e));
  EXPECT_EQ(e.m_cause, CFileException::sharingViolation);
  // The exclusive handle must go first, or it would refuse the next open as well.
  exclusive.Close();
  CFile denyWrite(path_, CFile::modeRead | CFile::shareDenyWrite);
  EXPECT_TRUE(other.Open(path_, CFile::modeRead | CFile::shareDenyNone));
  other.Close();
  // The earlier handle still denies writing, so only readers get in beside it.
  EXPECT_FALSE(other.Open(path_, CFile::modeWrite | CFile::shareDenyNone));
}

TEST_F(AfxFile, StatusReportsAndClearsTheReadOnlyAttribute) {
  Put(path_, "12345");
  SetFileAttributesW(path_, FILE_ATTRIBUTE_READONLY);
  CFileStatus st;
  ASSERT_TRUE(CFile::GetStatus(path_, st));
  EXPECT_TRUE(st.m_attribute & CFile::readOnly);
  EXPECT_EQ(st.m_size, 5u);
  // Only the read-only bit is cleared in the status, and SetStatus then writes the attributes
  // back. The inversion yields an int, hence the cast to BYTE.
  st.m_attribute &= static_cast<BYTE>(~CFile::readOnly);
  CFile::SetStatus(path_, st);
  EXPECT_EQ(GetFileAttributesW(path_) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Get(path_), "12345");
  EXPECT_FALSE(CFile::GetStatus(L"C:\\missing.bin", st));
}

}  // namespace
