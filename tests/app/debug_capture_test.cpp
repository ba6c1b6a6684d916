// The debug-output capture: the program's own debug strings land in
// DebugLog.txt byte for byte, another process's do not; the end wakes the
// thread and finds it ended; every failure of the protocol's objects or of
// the file ends the thread with its result and leaves no handle open. The
// capture runs in a child process started from a program folder of its own,
// so that DebugLog.txt is that test's.
#include <gtest/gtest.h>

#include <platform/kobject.h>
#include <platform/object_faults.h>
#include <platform/resources.h>
#include <win/console.h>
#include <win/memory.h>
#include <win/sync.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/DebugCapture.h"
#include "app/TarvolinApp.h"
#include "app_test_util.h"
#include "support/child_process.h"
#include "support/fixtures.h"

#include <sim/chip_model.h>

namespace {

namespace fs = std::filesystem;

// These two named events put the two processes in step: the parent creates both, the child opens
// them, sets the first once its capture runs, and sends its own strings only after the second. The
// parent sends its foreign string in between, so that string meets a running capture.
const wchar_t kMonitorUp[] = L"TvMonitorUp";
const wchar_t kForeignSent[] = L"TvForeignSent";
// The shared buffer holds the sender's process id in its first 4 bytes and the text in the other
// 4092.
constexpr DWORD kBufferSize = 4096;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro used in the test
// body itself; inside a helper only the helper would return and the test would run on.
#define CHILD_ONLY() \
  if (!tvtest::IsChildTest()) GTEST_SKIP() << "runs as the second process"

// The id is that of the calling process, so the line matches only in the process that runs the
// capture.
std::string TracingLine() { return "Tracing PID: " + std::to_string(GetCurrentProcessId()) + "\n"; }

// Until the capture said it runs.
bool Running(const win::console::Capture& out) {
  // At most 5000 rounds of 1 ms, so a capture that ended early gives false instead of a hang.
  for (int i = 0; i < 5000; ++i) {
    if (out.Text().find(TracingLine()) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Starts the capture and ends it; the end must find the thread ended, with
// its result, and every handle it made closed.
class CaptureThread {
 public:
  // The count must be taken before the thread starts and makes its handles. Members are
  // initialised in declaration order, so handles_ has to stay declared above thread_.
  CaptureThread() : handles_(platform::OpenHandleCount()), thread_(StartDebugOutputCapture()) {}
  // The thread's result, after the end.
  DWORD Stop() {
    StopDebugOutputCapture();
    EXPECT_EQ(g_hDebugThreadDone, nullptr) << "the end saw the done event and closed it";
    EXPECT_EQ(g_hDebugThreadStop, nullptr);
    DWORD code = STILL_ACTIVE;
    // The wait comes before the exit code is read, because a thread still running would report
    // STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(thread_, 5000), WAIT_OBJECT_0);
    GetExitCodeThread(thread_, &code);
    // This class owns the thread's handle and closes it before counting; left open, it would make
    // the count one too high.
    CloseHandle(thread_);
    EXPECT_EQ(g_hDebugLogFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::OpenHandleCount(), handles_) << "no handle left open";
    return code;
  }
  // Lent only: Stop closes this handle, so a caller may use it just until then.
  HANDLE Thread() const { return thread_; }

 private:
  size_t handles_;
  HANDLE thread_;
};

TEST(DebugCaptureChild, KeepsItsOwnMessages) {
  CHILD_ONLY();
  HANDLE up = OpenEventW(EVENT_MODIFY_STATE, FALSE, kMonitorUp);
  HANDLE foreignSent = OpenEventW(SYNCHRONIZE, FALSE, kForeignSent);
  ASSERT_TRUE(up && foreignSent);
  // Made before the capture, so that the thread's first line is already caught.
  win::console::Capture out;
  CaptureThread capture;
  ASSERT_TRUE(Running(out)) << out.Text();
  SetEvent(up);
  ASSERT_EQ(WaitForSingleObject(foreignSent, 30000), WAIT_OBJECT_0);
  // The two strings reach the file joined as "a\nb", which the parent compares once this process
  // has ended. They must not show on the console, where only the status lines are expected.
  OutputDebugStringA("a\n");
  OutputDebugStringW(L"b");
  EXPECT_EQ(capture.Stop(), 0u);
  EXPECT_EQ(out.Text(), TracingLine() + "Exit Debug Thread");
  CloseHandle(up);
  CloseHandle(foreignSent);
}

TEST(DebugCaptureChild, EndsAFullBufferWithoutAZeroAtTheBufferEnd) {
  CHILD_ONLY();
  win::console::Capture out;
  CaptureThread capture;
  ASSERT_TRUE(Running(out));
  // The test plays the sender by hand on the protocol's named objects, since only so can it fill
  // the buffer to its last byte with no zero to end the text.
  HANDLE bufferReady = OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY");
  HANDLE dataReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"DBWIN_DATA_READY");
  HANDLE buffer = OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"DBWIN_BUFFER");
  auto* view = static_cast<BYTE*>(MapViewOfFile(buffer, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(WaitForSingleObject(bufferReady, 5000), WAIT_OBJECT_0);
  const DWORD pid = GetCurrentProcessId();
  // The id is stored low byte first: 0x1234 becomes 34 12 00 00. It has to be this process's own
  // id, or the text would be dropped as foreign.
  for (int i = 0; i < 4; ++i) view[i] = static_cast<BYTE>(pid >> (8 * i));
  std::memset(view + 4, 'z', kBufferSize - 4);
  SetEvent(dataReady);
  OutputDebugStringA("!");  // sent once the full buffer was taken
  UnmapViewOfFile(view);
  // Closed before Stop, which compares the open handles with a count taken before these three were
  // opened.
  for (HANDLE h : {bufferReady, dataReady, buffer}) CloseHandle(h);
  EXPECT_EQ(capture.Stop(), 0u);
}

TEST(DebugCaptureChild, EveryFailureEndsTheThreadWithItsResult) {
  CHILD_ONLY();
  using platform::ObjectFaults;
  const fs::path log = tvtest::TestBinaryDir() / "DebugLog.txt";
  // Declared outside the table so that the loop can close them after the row that made them.
  std::vector<HANDLE> others;  // another monitor's objects
  const struct {
    const char* what;
    std::function<void()> fault;
    DWORD result;
    std::string text;  // before "Exit Debug Thread"
  } cases[] = {
      {"none: the end wakes the waiting thread", [] {}, 0, TracingLine()},
      {"none, with another monitor's objects already there",
       [&] {
         // The names are those the capture creates, so its own create calls get handles to these
         // existing objects. The row expects it to run as usual all the same.
         others = {CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY"),
                   CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY"),
                   CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize, L"DBWIN_BUFFER")};
       },
       0, TracingLine()},
      {"the buffer-ready event", [] { ObjectFaults::Get().createError[L"DBWIN_BUFFER_READY"] = ERROR_ACCESS_DENIED; },
       1, "ERROR: CreateEvent DBWIN_BUFFER_READY\n"},
      {"the data-ready event", [] { ObjectFaults::Get().createError[L"DBWIN_DATA_READY"] = ERROR_ACCESS_DENIED; }, 1,
       "ERROR: CreateEvent DBWIN_DATA_READY\n"},
      {"the buffer", [] { ObjectFaults::Get().createError[L"DBWIN_BUFFER"] = ERROR_NOT_ENOUGH_MEMORY; }, 1,
       "ERROR: CreateFileMapping DBWIN_BUFFER\n"},
      {"the buffer's view", [] { ObjectFaults::Get().mapViewError = ERROR_NOT_ENOUGH_MEMORY; }, 1,
       "ERROR: MapViewOfFile\n"},
      {"the wait", [] { ObjectFaults::Get().waitError[L"DBWIN_DATA_READY"] = ERROR_INVALID_HANDLE; }, 1,
       TracingLine() + "ERROR: WaitForSingleObject\n"},
      {"DebugLog.txt (a folder in its place)", [&] { fs::create_directory(log); }, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectFaults::Reset();
    // The fault has to be in place before CaptureThread is built, as its constructor starts the
    // thread.
    c.fault();
    win::console::Capture out;
    CaptureThread capture;
    // Result 0 alone does not mean a running capture: the folder row also ends with 0, but before
    // its tracing line, so its empty text sends it to the other branch.
    if (c.result == 0 && !c.text.empty()) {
      ASSERT_TRUE(Running(out));
    } else {
      ASSERT_EQ(WaitForSingleObject(capture.Thread(), 5000), WAIT_OBJECT_0) << "ended by itself";
      EXPECT_EQ(WaitForSingleObject(g_hDebugThreadDone, 0), WAIT_OBJECT_0) << "done set on the way out";
    }
    EXPECT_EQ(capture.Stop(), c.result);
    EXPECT_EQ(out.Text(), c.text + "Exit Debug Thread");
    // Closed only after Stop, because they were already open when the starting count was taken.
    for (HANDLE h : others) CloseHandle(h);
    others.clear();
    EXPECT_TRUE(fs::is_directory(log) || apptest::ReadBytes(log).empty());
    // Removes a file as well as the folder, so the next row starts with neither.
    fs::remove_all(log);
  }
  ObjectFaults::Reset();
}

// A console run of the program (a device detection), its output.
std::string ConsoleRun() {
  sim::InstallChipModel();
  CTarvolinApp app;
  win::console::Capture out;
  AfxWinMain(L"T.exe -f -detect x");
  // The text is copied before the locals are destroyed, so nothing printed by the app's destructor
  // is in it.
  return out.Text();
}

// A console run of the program with "Debug Log" set: the capture runs from
// before the operation to after it and ends with the run.
TEST(DebugCaptureChild, ConsoleRunWithDebugLog) {
  CHILD_ONLY();
  const std::string text = "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nDebug Log=1\r\n";
  platform::resources::Override(L"ICINI", 3032, {text.begin(), text.end()});
  const size_t handles = platform::OpenHandleCount();
  const std::string output = ConsoleRun();
  // Position 0 and the ending checked below show that the capture's lines enclose all other output
  // of the run.
  EXPECT_EQ(output.find(TracingLine()), 0u) << output;
  EXPECT_TRUE(output.ends_with("Exit Debug Thread")) << output;
  EXPECT_EQ(platform::OpenHandleCount(), handles) << "the thread ended and closed everything";
  platform::resources::Reset();
}

class DebugCapture : public ::testing::Test {
 protected:
  // Blocks until the child has ended and gives its result; the child's program folder is prog_,
  // which is why Log reads the file there.
  int Child(const char* name) { return tvtest::RunChildTestIn(name, bench_.Folder(), prog_.Path()); }
  std::string Log() const { return apptest::ReadBytes(prog_.Path() / "DebugLog.txt"); }

  tvtest::FreshBench bench_;
  tvtest::TempDir prog_;
};

TEST_F(DebugCapture, TheProgramsOwnMessagesAreWrittenAsSentAndAnotherProcesssAreDropped) {
  // Both events must exist before the child starts, since it only opens them.
  HANDLE up = CreateEventW(nullptr, TRUE, FALSE, kMonitorUp);
  HANDLE foreignSent = CreateEventW(nullptr, TRUE, FALSE, kForeignSent);
  int result = -1;
  // The child runs from a second thread because Child blocks, while this thread has to take part
  // in the exchange of events.
  std::thread child([&] { result = Child("DebugCaptureChild.KeepsItsOwnMessages"); });
  if (WaitForSingleObject(up, 30000) == WAIT_OBJECT_0) OutputDebugStringA("x");
  // Set even when the child never reported, so that it is not kept waiting.
  SetEvent(foreignSent);
  child.join();
  EXPECT_EQ(result, 0);
  // The "x" sent from this process would show up here if the sender's id were not compared.
  EXPECT_EQ(Log(), "a\nb") << "no CR added, nothing between";
  CloseHandle(up);
  CloseHandle(foreignSent);
}

TEST_F(DebugCapture, AFullBufferWithoutAZeroGivesItsWhole4092Bytes) {
  EXPECT_EQ(Child("DebugCaptureChild.EndsAFullBufferWithoutAZeroAtTheBufferEnd"), 0);
  // 4096 bytes less the 4 of the id give 4092; the "!" right behind them shows that the capture
  // went on after the full buffer.
  EXPECT_EQ(Log(), std::string(4092, 'z') + "!");
}

TEST_F(DebugCapture, EveryFailureEndsTheThreadWithItsResultAndNoHandleOpen) {
  EXPECT_EQ(Child("DebugCaptureChild.EveryFailureEndsTheThreadWithItsResult"), 0);
}

TEST_F(DebugCapture, AConsoleRunWithDebugLogWritesTheFileAndEndsTheThread) {
  EXPECT_EQ(Child("DebugCaptureChild.ConsoleRunWithDebugLog"), 0);
  EXPECT_TRUE(fs::is_regular_file(prog_.Path() / "DebugLog.txt"));
  // The file is made even though no debug string was sent during the run.
  EXPECT_EQ(Log(), "");
}

TEST(DebugCaptureOff, WithoutDebugLogNoThreadStartsAndNoFileIsMade) {
  tvtest::FreshBench bench;
  const size_t handles = platform::OpenHandleCount();
  const std::string output = ConsoleRun();
  EXPECT_EQ(output.find("Tracing PID"), std::string::npos) << output;
  EXPECT_EQ(output.find("Exit Debug Thread"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(tvtest::TestBinaryDir() / "DebugLog.txt"));
  // Opening succeeds only if some process holds an event of that name, so null shows that no
  // capture made one.
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY"), nullptr);
  EXPECT_EQ(platform::OpenHandleCount(), handles);
}

}  // namespace
