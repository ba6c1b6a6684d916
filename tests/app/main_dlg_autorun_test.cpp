// The main dialog's automatic Start, the program's end after a PASS with
// "AutoRun" 2, the restart offered for listed devices, the error box, and a
// second close request while a download is stopping.
#include "main_dlg_bench.h"

#include <sim/shutdown.h>
#include <win/security.h>

#include "flows/FlowMessages.h"

#include <sim/usb_device.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using namespace dlgtest;

// How many exit messages reached a dialog (read from the test's thread).
std::atomic<int> g_threadExits{0};

// The dialog with the platform times its device information and its Start
// presses arrive (read on the dialog's thread), counting its exit messages.
class TimedDialog : public CDornell_Ombrix_ZvproxyDlg {
 public:
  std::vector<std::uint64_t> infoAt, startAt;

 protected:
  afx_msg LRESULT OnTimedDeviceInfo(WPARAM wParam, LPARAM lParam) {
    infoAt.push_back(platform::Clock::NowMs());
    return OnDeviceInfo(wParam, lParam);
  }
  afx_msg void OnTimedStart() {
    startAt.push_back(platform::Clock::NowMs());
    OnBnClickedButtonStart();
  }
  afx_msg LRESULT OnCountedThreadExit(WPARAM wParam, LPARAM lParam) {
    ++g_threadExits;
    return OnThreadExit(wParam, lParam);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimedDialog, CDornell_Ombrix_ZvproxyDlg)
  ON_MESSAGE(WM_MP_DEVICEINFO, &TimedDialog::OnTimedDeviceInfo)
  ON_BN_CLICKED(kStart, &TimedDialog::OnTimedStart)
  ON_MESSAGE(WM_MP_THREADEXIT, &TimedDialog::OnCountedThreadExit)
END_MESSAGE_MAP()

class AutoRunDialog : public MainDialog {
 protected:
  std::string ConfigText() const override {
    return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\n" + Extra();
  }
  virtual std::string Extra() const { return ""; }
  // The dialog's times, copied on its thread.
  std::vector<std::uint64_t> Times(bool starts) {
    std::vector<std::uint64_t> v;
    driver_->WaitFor(
        [&] {
          auto& d = *dynamic_cast<TimedDialog*>(g_pMainDlg);
          v = starts ? d.startAt : d.infoAt;
          return true;
        },
        kLimitMs);
    return v;
  }
  bool Idle() {
    return g_pWorkerThread && static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0 &&
           driver_->Enabled(kStart);
  }
};

template <const char* kExtra>
class WithSettings : public AutoRunDialog {
 protected:
  std::string Extra() const override { return kExtra; }
};
constexpr char kAutoRunDelayed[] = "AutoRun=1\r\nAutoRunDelay=3000\r\n";
constexpr char kAutoRunTwo[] = "AutoRun=2\r\n";
constexpr char kAutoRunTwoLoop[] = "AutoRun=2\r\nLoop Test=1\r\n";
using AutoRunOnce = WithSettings<kAutoRunDelayed>;
using AutoRunTwo = WithSettings<kAutoRunTwo>;
using AutoRunTwoLoop = WithSettings<kAutoRunTwoLoop>;

TEST_F(AutoRunOnce, OneAutomaticStartAfterTheDelayAndNoneOnLaterSearches) {
  Open<TimedDialog>(false);  // an automatic Start may come at once
  ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kResult) == L"PASS" && Idle(); }, kLimitMs));
  const auto starts = Times(true), infos = Times(false);
  ASSERT_EQ(1u, starts.size());
  EXPECT_GE(starts[0] - infos.at(0), 3000u) << "the delay on the platform clock";
  // A search that allows the automatic Start (as after a device change).
  PostThreadMessageW(workerTid_, WM_THREAD_SEARCHDEVICE, 0, 0);
  ASSERT_TRUE(driver_->WaitFor([&] { return Times(false).size() > infos.size() && Idle(); }, kLimitMs));
  driver_->WaitFor([] { return false; }, 1000);
  EXPECT_EQ(1u, Times(true).size());
  Close();
}

TEST_F(AutoRunTwo, AfterAPassOutsideALoopTheResultFilesAreWrittenAndTheProgramEnds) {
  Open<TimedDialog>(false);  // an automatic Start may come at once
  ASSERT_TRUE(ui_->Join(kLimitMs)) << "the dialog ends by itself";
  for (int i = 0; i < 20000 && PostThreadMessageW(workerTid_, WM_NULL, 0, 0); ++i) Sleep(1);
  EXPECT_EQ(IDCANCEL, result_);
  EXPECT_EQ(nullptr, g_pWorkerThread);
  EXPECT_EQ("pass", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  EXPECT_NE(std::string::npos, apptest::ReadBytes(dir_.Path() / "burn_result.txt").find("Pass,"));
}

TEST_F(AutoRunTwoLoop, ALoopKeepsTheProgram) {
  Open<TimedDialog>(false);  // an automatic Start may come at once
  ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kResult) == L"PASS" && Idle(); }, kLimitMs));
  EXPECT_FALSE(ui_->Join(1000));
  EXPECT_EQ("", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  EXPECT_NE(std::string::npos, apptest::ReadBytes(dir_.Path() / "burn_result.txt").find("Pass,"));
  Close();
}

TEST_F(AutoRunDialog, TheErrorBoxIsOwnedByTheDialogAndLeavesItInTheErrorState) {
  Open();
  const struct {
    WPARAM id;
    const wchar_t* text;
  } cases[] = {{41709, L"Compare Data Fail!"}, {41716, L""}};
  for (const auto& c : cases) {
    script_.Add({.text = c.text, .caption = L"Dornell_Ombrix", .answer = IDOK});
    PostMessageW(driver_->Dialog(), WM_MP_ERRORBOX, c.id, 0);
    ASSERT_TRUE(driver_->WaitFor([&] { return !script_.Shown().empty() && script_.Shown().back().text == c.text; },
                                 kLimitMs));
    const auto box = script_.Shown().back();
    EXPECT_EQ(driver_->Dialog(), box.owner);
    EXPECT_EQ(MB_ICONERROR, box.type);
    driver_->WaitFor([] { return true; }, kLimitMs);  // the handler has run
    EXPECT_FALSE(driver_->Enabled(kStart));
    EXPECT_EQ(0, driver_->ProgressPos(kProgress));
  }
  EXPECT_TRUE(script_.Unexpected().empty());
  Close();
}

// A second close while the stopped download is ending does nothing: the
// dialog ends on the worker's exit, after the download's verdict. The
// worker is held inside the flow (in a USB request) until both were made.
class SecondClose : public AutoRunDialog, public ::testing::WithParamInterface<std::pair<int, int>> {
 protected:
  void Press(int how) {
    if (how == 0) driver_->Key(VK_ESCAPE);
    if (how == 1) driver_->CloseBox();
  }
  // Holds the worker's next request once armed, until released.
  struct Hold {
    explicit Hold(const DWORD& worker) {
      sim::UsbBus::Get().SetFaultHook("", [this, &worker](const sim::ControlRequest&) {
        if (armed && GetCurrentThreadId() == worker) {
          std::unique_lock lock(m);
          held = true;
          cv.notify_all();
          cv.wait(lock, [&] { return released; });
        }
        return sim::FaultAction{};
      });
    }
    ~Hold() {
      Release();
      sim::UsbBus::Get().SetFaultHook("", nullptr);
    }
    bool WaitHeld() {
      std::unique_lock lock(m);
      return cv.wait_for(lock, std::chrono::seconds(20), [&] { return held; });
    }
    void Release() {
      std::lock_guard lock(m);
      released = true;
      cv.notify_all();
    }
    std::atomic<bool> armed{false};
    std::mutex m;
    std::condition_variable cv;
    bool held = false, released = false;
  };
};

TEST_P(SecondClose, DuringADownloadWaitsForTheWorker) {
  g_threadExits = 0;
  Open<TimedDialog>();
  // The first search done: the next request the worker sends is the download's.
  ASSERT_TRUE(driver_->WaitFor([&] { return Idle(); }, kLimitMs));
  Hold hold(workerTid_);
  hold.armed = true;
  driver_->Click(kStart);
  ASSERT_TRUE(hold.WaitHeld());
  Press(GetParam().first);
  Press(GetParam().second);
  EXPECT_FALSE(ui_->Join(3000));
  EXPECT_EQ(0, g_threadExits.load()) << "the dialog ends while the worker is in the flow";
  hold.Release();
  ASSERT_TRUE(ui_->Join(kLimitMs));
  EXPECT_EQ(1, g_threadExits.load());
  for (int i = 0; i < 20000 && PostThreadMessageW(workerTid_, WM_NULL, 0, 0); ++i) Sleep(1);
  EXPECT_EQ(IDCANCEL, result_);
  EXPECT_EQ("fail", apptest::ReadBytes(dir_.Path() / "Result.txt")) << "the stopped download's FAIL came first";
  EXPECT_NE(std::string::npos, apptest::ReadBytes(dir_.Path() / "burn_result.txt").find("Fail,"));
  EXPECT_TRUE(script_.Unexpected().empty());
}

// Escape then the close box, the close box then Escape, Escape twice.
INSTANTIATE_TEST_SUITE_P(Keys, SecondClose,
                         ::testing::Values(std::pair{0, 1}, std::pair{1, 0}, std::pair{0, 0}));

// A device on the restart list (PID 1100): Yes restarts (the bench records
// it) with the result files written; No, and Yes with the privilege refused,
// finish the PASS and return to ready.
struct RestartCase {
  const char* what;
  int answer;
  sim::ShutdownFaults faults;
  bool restarted;
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.what; }

class RestartDialog : public MainDialog, public ::testing::WithParamInterface<RestartCase> {
 protected:
  void SetUp() override {
    MainDialog::SetUp();
    sim::Topology::Update([&](sim::Topology& t) {
      t.devices.front().pid = 0x1100;
      return true;
    });
    sim::ShutdownFaults::Reset();
    sim::ShutdownFaults::Get() = GetParam().faults;
  }
  void TearDown() override {
    MainDialog::TearDown();
    sim::ShutdownFaults::Reset();
  }
};

TEST_P(RestartDialog, OffersTheRestartAfterThePass) {
  const RestartCase& c = GetParam();
  script_.Add({.text = L"Restart Windows System?", .caption = L"Warning", .answer = c.answer});
  Open();
  driver_->Click(kStart);
  ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kResult) == L"PASS"; }, kLimitMs));
  if (c.restarted) {
    ASSERT_TRUE(driver_->WaitFor([&] { return !sim::RecordedShutdowns().empty(); }, kLimitMs));
    driver_->WaitFor([] { return false; }, 1000);
    EXPECT_FALSE(driver_->Enabled(kStart)) << "busy until the system goes down";
  } else {
    ASSERT_TRUE(driver_->WaitFor(
        [&] { return driver_->Enabled(kStart) && static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0; },
        kLimitMs));
  }
  const std::vector<sim::ShutdownRequest> want{{EWX_REBOOT | EWX_FORCE, 0x80020003u}};
  EXPECT_EQ(c.restarted ? want : std::vector<sim::ShutdownRequest>{}, sim::RecordedShutdowns());
  ASSERT_EQ(1u, script_.Shown().size());
  EXPECT_EQ(nullptr, script_.Shown()[0].owner);
  EXPECT_EQ(MB_YESNO | MB_ICONWARNING | MB_SYSTEMMODAL, script_.Shown()[0].type);
  EXPECT_EQ("pass", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  EXPECT_NE(std::string::npos, apptest::ReadBytes(dir_.Path() / "burn_result.txt").find("Pass,    0:"));
  Close();
  EXPECT_TRUE(script_.Unexpected().empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, RestartDialog,
                         ::testing::Values(RestartCase{"yes", IDYES, {}, true}, RestartCase{"no", IDNO, {}, false},
                                           RestartCase{"yes, refused", IDYES, {.privilegeAbsent = true}, false}),
                         [](const auto& info) {
                           std::string n = info.param.what;
                           for (auto& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
