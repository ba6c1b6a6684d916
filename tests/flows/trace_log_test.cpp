// The trace log: record convention, line format, mask, lock and Log.txt.
#include <gtest/gtest.h>
#include <platform/paths.h>
#include <win/console.h>
#include <win/file.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "config/FileUtil.h"
#include "flows/TraceLog.h"
#include "support/fixtures.h"

namespace {

// These tests check the trace log by what it writes. CTraceLog::Print puts a prefix of thread id,
// tick count and record name before the message, while PrintRaw writes the message alone. Both
// take the record first, whose category is held against g_dwLogMask. The console capture collects
// the output, and Clear separates one case from the next. The log's switches are globals that
// tests change, so SetUp calls InitTraceLog to bring back mask 7, console on and file off.
class TraceLog : public ::testing::Test {
 protected:
  void SetUp() override { InitTraceLog(); }
  win::console::Capture out_;
};

TEST_F(TraceLog, TheMaskLetsALinePassWhenItsCategoryHasABitInCommon) {
  struct Case {
    int category;
    DWORD mask;
    bool passes;
  } cases[] = {{TRACE_CAT_OTP, 7, true}, {TRACE_CAT_OTP, 3, false}, {TRACE_CAT_FLOW, 1, false}, {TRACE_CAT_UI, 1, true}};
  for (const auto& c : cases) {
    g_dwLogMask = c.mask;
    out_.Clear();
    // The record is created with 0 as its enabled flag, so no START or EXIT line mixes with the
    // one line under test.
    CTraceLog rec(L"N", 0, c.category);
    CTraceLog::PrintRaw(rec, L"x\n");
    EXPECT_EQ(out_.Text(), c.passes ? "x\r\n" : "") << c.category << " " << c.mask;
  }
}

TEST_F(TraceLog, AnEnabledRecordLogsStartAndExitAlsoWhenUnwound) {
  auto traced = [](int enabled, bool fail) {
    CTraceLog rec(L"CMpFlow_OTP::OTP_Write", enabled, TRACE_CAT_OTP);
    if (fail) throw std::runtime_error("stop");
  };
  std::regex startExit(R"(\([0-9A-F]+-\d+\):CMpFlow_OTP::OTP_Write:> START --->>>\r\n)"
                       R"(\([0-9A-F]+-\d+\):CMpFlow_OTP::OTP_Write:> EXIT <<<---\r\n)");
  // The second round leaves the lambda by an exception, so the EXIT line has to come from the
  // record's destructor during unwinding. A disabled record must stay silent on both ways out.
  for (bool fail : {false, true}) {
    out_.Clear();
    try {
      traced(1, fail);
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(std::regex_match(out_.Text(), startExit)) << out_.Text();
    out_.Clear();
    try {
      traced(0, fail);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(out_.Text(), "");
  }
}

TEST_F(TraceLog, ALineIsThreadIdInHexTickCountNameAndMessage) {
  CTraceLog rec(L"CMpFlow::MP_OpenDevice", 0, TRACE_CAT_FLOW);
  // The two readings bracket the call, so the tick count in the line must lie between them.
  DWORD before = GetTickCount();
  CTraceLog::Print(rec, L"MP_OpenDevice Fail %d\n", -5);
  DWORD after = GetTickCount();
  std::smatch m;
  std::string text = out_.Text();
  ASSERT_TRUE(std::regex_match(text, m, std::regex(R"(\(([0-9A-F]+)-(\d+)\):CMpFlow::MP_OpenDevice:> MP_OpenDevice Fail -5\r\n)")))
      << text;
  EXPECT_EQ(std::stoul(m[1].str(), nullptr, 16), GetCurrentThreadId());
  DWORD tick = static_cast<DWORD>(std::stoul(m[2].str()));
  EXPECT_GE(tick, before);
  EXPECT_LE(tick, after);
}

// No more than 511 characters come out. With 509 letters and a line feed the text has 510, and the
// added CR makes 511. With 510 letters the line feed itself takes the last place, so no CR fits.
TEST_F(TraceLog, TheLineIsCutAtTheBufferAndALineFeedBecomesCrLfOnlyWhenThereIsRoom) {
  CTraceLog rec(L"N", 0, TRACE_CAT_FLOW);
  struct Case {
    std::wstring message;
    std::string want;
  } cases[] = {
      {std::wstring(509, L'a') + L"\n", std::string(509, 'a') + "\r\n"},  // 510 characters: room left
      {std::wstring(510, L'a') + L"\n", std::string(510, 'a') + "\n"},    // 511: the buffer is full
      {std::wstring(600, L'a') + L"\n", std::string(511, 'a')},           // cut, no line end
      {L"no line end", "no line end"},
      {L"", ""},
  };
  for (const auto& c : cases) {
    out_.Clear();
    CTraceLog::PrintRaw(rec, L"%s", c.message.c_str());
    EXPECT_EQ(out_.Text(), c.want) << c.message.size();
  }
  out_.Clear();
  // The prefix counts towards the same 511 characters, so a long message loses more of its end
  // here than with PrintRaw.
  CTraceLog::Print(rec, L"%s", std::wstring(600, L'b').c_str());
  EXPECT_EQ(out_.Text().size(), 511u);
}

TEST_F(TraceLog, OutsideTextTravelsAsAnArgument) {
  CTraceLog rec(L"N", 0, TRACE_CAT_FLOW);
  // The percent signs in the argument must come out unchanged. Used as the format itself, this
  // text would ask for arguments that nobody passed.
  CTraceLog::PrintRaw(rec, L"remove info is %s\n", L"\\\\?\\usb#vid_1234%s%d");
  EXPECT_EQ(out_.Text(), "remove info is \\\\?\\usb#vid_1234%s%d\r\n");
}

TEST_F(TraceLog, LinesFromTwoThreadsNeverInterleave) {
  auto writer = [](const wchar_t* name, wchar_t c) {
    CTraceLog rec(name, 0, TRACE_CAT_FLOW);
    std::wstring body(40, c);
    for (int i = 0; i < 2000; ++i) CTraceLog::Print(rec, L"%s %d\n", body.c_str(), i);
  };
  std::thread a(writer, L"A", L'a'), b(writer, L"B", L'b');
  a.join();
  b.join();
  // getline removes the line feed, so each line still ends in CR. The pattern ties name A to 40
  // letters a and B to 40 letters b, so a mixed line cannot match.
  std::regex line(R"(\([0-9A-F]+-\d+\):(A:> a{40}|B:> b{40}) \d+\r)");
  std::istringstream in(out_.Text());
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) ASSERT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(count, 4000);
}

TEST_F(TraceLog, InitClearsTheReadOnlyAttributeOfLogTxtAndLeavesItAlone) {
  CString dir;
  GetModuleDir(dir);
  CString path = dir + L"Log.txt";
  std::string host = platform::ToHostPath(path.GetString());
  // The temporary stream closes at the end of this statement, so the content is on disk before the
  // modification time is read.
  std::ofstream(host) << "old";
  auto mtime = std::filesystem::last_write_time(host);
  ASSERT_TRUE(SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY));
  InitTraceLog();
  EXPECT_EQ(GetFileAttributesW(path) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(std::filesystem::last_write_time(host), mtime);
  std::ifstream in(host);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  std::filesystem::remove(host);
  EXPECT_EQ(g_dwLogMask, 7u);
  EXPECT_EQ(g_bLogToConsole, 1);
  EXPECT_EQ(g_bLogToFile, 0);
}

TEST_F(TraceLog, AnOpenLogFileReceivesTheLineAsUtf16) {
  tvtest::FreshBench bench;
  g_hLogFile = CreateFileW(L"C:\\Windows\\Temp\\Log.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(g_hLogFile, INVALID_HANDLE_VALUE);
  g_bLogToFile = 1;
  g_bLogToConsole = 0;
  CTraceLog rec(L"N", 0, TRACE_CAT_FLOW);
  CTraceLog::PrintRaw(rec, L"ok\n");
  // Closing must also set the global handle back to INVALID_HANDLE_VALUE, so that nobody writes
  // through a stale one.
  CloseTraceLog();
  EXPECT_EQ(g_hLogFile, INVALID_HANDLE_VALUE);
  std::ifstream in(platform::ToHostPath(L"C:\\Windows\\Temp\\Log.txt"), std::ios::binary);
  // The length of 8 is given because the literal contains zero bytes. The four characters o, k, CR
  // and LF take two bytes each, low byte first, with no byte order mark ahead of them.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("o\0k\0\r\0\n\0", 8));
  EXPECT_EQ(out_.Text(), "");
  InitTraceLog();
}

}  // namespace
