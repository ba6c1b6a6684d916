// OutputDebugString's sending side: with a monitor (the protocol's two events
// and buffer, made here) the sender writes its process id and the text and
// signals the data; without one, or with one that never gets ready, it
// returns; a debugger (the debug sink) takes the text instead.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <win/console.h>
#include <win/memory.h>
#include <win/sync.h>

#include <chrono>
#include <cstring>
#include <string>

#include "support/fixtures.h"

namespace {

// Monitor plays the receiving end of the debug-output protocol: it creates the named events and
// the shared buffer, then reads what the sender left there. A test calls Ready before sending,
// then DataSent, and only then looks at Pid and Text. The fixture gives each test a new bench and
// monitor, while one test runs without a monitor to see that the sender leaves no named objects
// behind.
constexpr DWORD kBufferSize = 4096;

// The members are initialised in the order they are declared, so view_ must stay after buffer_,
// whose handle it maps. Both events reset themselves when a wait succeeds.
class Monitor {
 public:
  Monitor()
      : bufferReady_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY")),
        dataReady_(CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY")),
        buffer_(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER")),
        view_(static_cast<const unsigned char*>(MapViewOfFile(buffer_, FILE_MAP_READ, 0, 0, 0))) {}
  ~Monitor() {
    UnmapViewOfFile(view_);
    for (HANDLE h : {bufferReady_, dataReady_, buffer_}) CloseHandle(h);
  }
  void Ready() { SetEvent(bufferReady_); }
  // Doesn't wait, and a true result uses up the signal, so a second call answers for a new send
  // only.
  bool DataSent() { return WaitForSingleObject(dataReady_, 0) == WAIT_OBJECT_0; }
  // The id is stored low byte first: bytes 34 12 00 00 (hex) give 0x1234. The top byte is cast
  // before the shift because a value of 0x80 or more would not fit a signed int.
  DWORD Pid() const { return view_[0] | view_[1] << 8 | view_[2] << 16 | static_cast<DWORD>(view_[3]) << 24; }
  std::string Text() const {
    const char* p = reinterpret_cast<const char*>(view_ + 4);
    // Bounded by the 4092 bytes after the id, in case the text has no terminating zero.
    return {p, strnlen(p, kBufferSize - 4)};
  }
  const unsigned char* View() const { return view_; }

 private:
  HANDLE bufferReady_, dataReady_, buffer_;
  const unsigned char* view_;
};

// A fresh bench with a monitor on it.
class DebugOutput : public ::testing::Test {
 protected:
  tvtest::FreshBench bench_;
  Monitor monitor;
};

TEST_F(DebugOutput, WithAMonitorTheProcessIdAndTheAnsiTextGoIntoTheBuffer) {
  monitor.Ready();
  SetLastError(ERROR_INVALID_DATA);
  OutputDebugStringW(L"caf\u00e9\n");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA)) << "the last error is kept";
  ASSERT_TRUE(monitor.DataSent());
  EXPECT_EQ(monitor.Pid(), GetCurrentProcessId());
  EXPECT_EQ(monitor.Text(), "caf\xc3\xa9\n");
  // The first send used up the ready signal, so each further send needs its own.
  monitor.Ready();
  OutputDebugStringA("b");
  ASSERT_TRUE(monitor.DataSent());
  EXPECT_EQ(monitor.Text(), "b");
}

TEST_F(DebugOutput, ALongTextIsCutTo4091BytesAndItsZero) {
  monitor.Ready();
  OutputDebugStringA(std::string(5000, 'x').c_str());
  ASSERT_TRUE(monitor.DataSent());
  // 4096 bytes less 4 for the id and 1 for the zero leave 4091 for text.
  EXPECT_EQ(monitor.Text(), std::string(4091, 'x'));
  EXPECT_EQ(monitor.View()[kBufferSize - 1], 0);
}

TEST(DebugOutputAlone, WithoutAMonitorTheTextGoesNowhereAndLeavesNoObjectBehind) {
  tvtest::FreshBench bench;
  OutputDebugStringA("nobody listens");
  for (const wchar_t* name : {L"DBWIN_BUFFER_READY", L"DBWIN_DATA_READY"}) {
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, name), nullptr) << name;
  }
  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, L"DBWIN_BUFFER"), nullptr);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, L"DBWinMutex"), nullptr);
}

TEST_F(DebugOutput, AMonitorThatNeverGetsReadyIsGivenTenSecondsOfClockTime) {
  // At this scale the ten seconds take about 50 ms of real time, well under the two-second limit
  // checked below.
  platform::ScopedClockScale fast(200);
  const ULONGLONG t0 = GetTickCount64();
  const auto real0 = std::chrono::steady_clock::now();
  OutputDebugStringA("late");
  EXPECT_GE(GetTickCount64() - t0, 10000u);
  EXPECT_LT(std::chrono::steady_clock::now() - real0, std::chrono::seconds(2));
  EXPECT_FALSE(monitor.DataSent());
  EXPECT_EQ(monitor.Text(), "");
}

TEST_F(DebugOutput, AnAttachedDebuggerTakesTheTextBeforeTheMonitor) {
  monitor.Ready();
  std::string seen;
  auto previous = win::console::SetDebugSink([&](std::string_view s) { seen.append(s); });
  OutputDebugStringW(L"to the debugger");
  // The sink refers to the local string seen, so the previous one has to be put back before the
  // test returns.
  win::console::SetDebugSink(std::move(previous));
  EXPECT_EQ(seen, "to the debugger");
  EXPECT_FALSE(monitor.DataSent());
}

}  // namespace
