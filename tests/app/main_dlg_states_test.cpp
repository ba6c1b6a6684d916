// The main dialog's states and texts: the controls at start, the device
// information, the colours, the version check of Start, the loop test with
// its count, Start while busy, and the three ways to close it.
#include "main_dlg_bench.h"

#include "app/AboutDlg.h"
#include "app/InputBox.h"
#include "config/FileUtil.h"

namespace {

using namespace dlgtest;
using platform::ui::Driver;

constexpr int kLoops = 1009, kLoopText = 1011, kTotal = 1071, kChipInfo = 1069, kGetVersion = 1004,
              kFwLabel = 1188, kHiddenEdit = 1137, kLabel = 1143, kFwText = 1030;

CDornell_Ombrix_ZvproxyDlg& Dlg() { return *dynamic_cast<CDornell_Ombrix_ZvproxyDlg*>(g_pMainDlg); }

class DialogStates : public MainDialog {
 protected:
  // Runs on the dialog's thread, between its messages.
  void OnDialog(const std::function<void(CDornell_Ombrix_ZvproxyDlg&)>& f) {
    driver_->WaitFor(
        [&] {
          f(Dlg());
          return true;
        },
        kLimitMs);
  }
  bool WorkerIdle() {
    return driver_->WaitFor(
        [&] { return g_pWorkerThread && static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0; }, kLimitMs);
  }
};

class LoopDialog : public DialogStates {
 protected:
  std::string ConfigText() const override {
    return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\nLoop Test=1\r\n";
  }
};

TEST_F(DialogStates, AtStartTheLayoutTheTitleAndTheResultFont) {
  Open();
  EXPECT_EQ(L"USB Audio FW Update Tool " + std::wstring(g_szFileVersion, g_szFileVersion + strlen(g_szFileVersion)),
            driver_->Title());
  for (int id : {kChipInfo, kGetVersion, kFwLabel, kHiddenEdit, kLoops, kTotal, kLoopText})
    EXPECT_FALSE(driver_->Visible(id)) << id;
  EXPECT_EQ(L"Audio IC:", driver_->Text(kLabel));
  const LOGFONTW font = driver_->Font(kResult);
  EXPECT_EQ(700, font.lfWeight);
  EXPECT_EQ(-24, font.lfHeight);
  EXPECT_EQ(L"USB Audio Connected", driver_->Text(kStatus));
  EXPECT_NE(std::wstring::npos, driver_->Text(kFwText).find(L"Current FW: "));
  Close();
}

TEST_F(DialogStates, TheSystemMenusAboutCommandShowsTheAboutBox) {
  script_.AddDialog({CAboutDlg::IDD, {}, IDOK});
  Open();
  OnDialog([](CDornell_Ombrix_ZvproxyDlg& d) { d.SendMessage(WM_SYSCOMMAND, 0x0010, 0); });
  const auto seen = script_.Dialogs();
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(CAboutDlg::IDD, seen[0].templateId);
  EXPECT_EQ(IDOK, seen[0].press);
  Close();
}

TEST_F(LoopDialog, TheLoopControlsShowAndACountOfZeroStartsNothing) {
  Open();
  for (int id : {kLoops, kTotal, kLoopText}) EXPECT_TRUE(driver_->Visible(id)) << id;
  driver_->SetEditText(kLoops, L"0");
  driver_->Click(kStart);
  ASSERT_TRUE(WorkerIdle());
  EXPECT_TRUE(driver_->Enabled(kStart));
  EXPECT_EQ(L"N/A", driver_->Text(kResult));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "burn_result.txt"));
  Close();
}

TEST_F(LoopDialog, ThreeLoopsDownloadThreeTimesAndLeaveResultTxtEmpty) {
  Open();
  driver_->SetEditText(kLoops, L"3");
  driver_->Click(kStart);
  ASSERT_TRUE(driver_->WaitFor(
      [&] {
        const std::string burn = apptest::ReadBytes(dir_.Path() / "burn_result.txt");
        size_t n = 0;
        for (size_t at = burn.find("Pass,"); at != std::string::npos; at = burn.find("Pass,", at + 1)) ++n;
        return n == 3 && driver_->Enabled(kStart) &&
               static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0;
      },
      kLimitMs));
  EXPECT_EQ(L"Left : 0", driver_->Text(kLoopText));
  EXPECT_EQ(L"0", driver_->Text(kLoops));
  EXPECT_EQ(L"PASS", driver_->Text(kResult));
  EXPECT_EQ("", apptest::ReadBytes(dir_.Path() / "Result.txt")) << "a passing loop writes no verdict";
  Close();
}

TEST_F(DialogStates, TheDeviceInformationTable) {
  Open();
  struct Case {
    WPARAM status;
    int lastResult;
    const wchar_t* statusText;
    const wchar_t* fwPrefix;
    bool startEnabled;
  };
  const Case cases[] = {
      {41511, 0, L"No USB Audio", L"Current FW: N/A", false},
      {41906, 0, L"USB Audio Connected", L"Current FW: ", true},
      {41906, 1, L"Download Succeed", L"Current FW: ", true},
      {41906, 2, L"Compare Data Fail!", L"Current FW: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status * 10 + c.lastResult);
    OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) {
      d.m_nLastResult = c.lastResult;
      d.m_strLastError = L"Compare Data Fail!";
    });
    OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) { d.SendMessage(WM_MP_DEVICEINFO, c.status, 1); });
    EXPECT_EQ(c.statusText, driver_->Text(kStatus));
    EXPECT_EQ(0u, driver_->Text(kFwText).find(c.fwPrefix));
    EXPECT_EQ(c.startEnabled, driver_->Enabled(kStart));
    if (c.status == 41511) {
      EXPECT_EQ(L"N/A", driver_->Text(kResult));
    }
  }
  Close();
}

TEST_F(DialogStates, TheColourTable) {
  Open();
  struct Case {
    const wchar_t* result;
    COLORREF back;
  };
  for (const Case c : {Case{L"PASS", RGB(0, 255, 0)}, Case{L"FAIL", RGB(255, 0, 0)}, Case{L"N/A", RGB(255, 0, 0)}}) {
    OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) { d.SetResultText(c.result); });
    EXPECT_EQ(c.back, TextBack(kResult)) << c.result;
  }
  struct StatusCase {
    const wchar_t* status;
    COLORREF text;
  };
  for (const StatusCase c : {StatusCase{L"Check NG here", RGB(255, 0, 0)}, StatusCase{L"Compare Data Fail!", 0},
                             StatusCase{L"ng is not it", 0}}) {
    OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) {
      d.m_strStatusText = c.status;
      d.UpdateData(FALSE);
    });
    driver_->Paint(kStatus);
    EXPECT_EQ(c.text, driver_->ColorsOf(kStatus).text) << c.status;
  }
  Close();
}

struct VersionCase {
  WORD image[6], device[6];
  bool same;  // "Same FW version!" and nothing started; else the download runs
};

class VersionCheck : public DialogStates, public ::testing::WithParamInterface<VersionCase> {};

// Image words against device words: one greater word anywhere is an update.
TEST_P(VersionCheck, OfStart) {
  const VersionCase& c = GetParam();
  script_.Add({.text = L"Same FW version!", .answer = IDOK});
  Open();
  OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) {
    std::copy(std::begin(c.image), std::end(c.image), g_pDevFlow->m_wImageVersion);
    std::copy(std::begin(c.device), std::end(c.device), g_pDevFlow->m_wDeviceVersion);
    d.m_strPathText.Empty();
  });
  driver_->Click(kStart);
  if (c.same) {
    ASSERT_TRUE(driver_->WaitFor([&] { return !script_.Shown().empty(); }, kLimitMs));
    EXPECT_EQ(L"Same FW version!", script_.Shown()[0].text);
    EXPECT_EQ(L"Warning!!", script_.Shown()[0].caption);
    EXPECT_EQ(L"N/A", driver_->Text(kResult)) << "nothing started";
    EXPECT_TRUE(driver_->Enabled(kStart));
  } else {
    ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kResult) == L"PASS"; }, kLimitMs));
    EXPECT_TRUE(script_.Shown().empty());
  }
  ASSERT_TRUE(WorkerIdle());
  Close();
}

INSTANTIATE_TEST_SUITE_P(
    Words, VersionCheck,
    ::testing::Values(VersionCase{{1, 2, 0, 0, 0, 0}, {1, 1, 9, 9, 9, 9}, false},
                      VersionCase{{1, 1, 9, 0, 0, 0}, {1, 2, 0, 0, 0, 0}, false},
                      VersionCase{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, true},
                      VersionCase{{1, 1, 0, 0, 0, 0}, {0x000B, 0x000B, 0x00BB, 0xBBBB, 0xBBBB, 0xBBBB}, false}));

TEST_F(DialogStates, AnOlderImageShowsTheBoxAndClosesTheTool) {
  script_.Add({.text = L"The updated FW version is older than the current one.", .answer = IDOK});
  Open();
  OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) {
    const WORD image[6] = {1, 1, 0, 0, 0, 0}, device[6] = {1, 2, 0, 0, 0, 0};
    std::copy(std::begin(image), std::end(image), g_pDevFlow->m_wImageVersion);
    std::copy(std::begin(device), std::end(device), g_pDevFlow->m_wDeviceVersion);
    d.m_strPathText.Empty();
  });
  driver_->Click(kStart);
  ASSERT_TRUE(ui_->Join(kLimitMs)) << "the close the box asked for";
  EXPECT_TRUE(ThreadEnded(workerTid_));
  ASSERT_EQ(1u, script_.Shown().size());
  EXPECT_EQ(IDCANCEL, result_);
}

TEST_F(DialogStates, StartWhileBusyStopsTheDownloadAtItsNextCheck) {
  // Slow programming: the press lands inside the write, long before its end.
  sim::SpiFlash::Configure(name_, [](sim::SpiFlashSettings& s) { s.programMs = 400; });
  Open();
  sim::SpiFlash::ClearEvents(name_);
  driver_->Click(kStart);
  auto writing = [&] {
    for (const auto& e : sim::SpiFlash::Events(name_))
      if (e.kind == sim::SpiEvent::Kind::kProgram) return true;
    return false;
  };
  ASSERT_TRUE(driver_->WaitFor(writing, kLimitMs));
  // The press the worker and auto-run post: it reaches Start while disabled.
  PostMessageW(driver_->Dialog(), WM_COMMAND, kStart, 0);
  ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kResult) != L"N/A"; }, kLimitMs));
  EXPECT_EQ(L"FAIL", driver_->Text(kResult));
  EXPECT_EQ("fail", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  ASSERT_TRUE(WorkerIdle());
  Close();
}

// The close request during a download: the flow stops at its next check,
// its FAIL is recorded, a second close changes nothing, and the dialog ends
// only on the worker's exit.
TEST_F(DialogStates, ACloseDuringTheDownloadStopsItAndEndsOnTheWorkersExit) {
  sim::SpiFlash::Configure(name_, [](sim::SpiFlashSettings& s) { s.programMs = 400; });
  Open();
  sim::SpiFlash::ClearEvents(name_);
  driver_->Click(kStart);
  ASSERT_TRUE(driver_->WaitFor(
      [&] {
        for (const auto& e : sim::SpiFlash::Events(name_))
          if (e.kind == sim::SpiEvent::Kind::kProgram) return true;
        return false;
      },
      kLimitMs));
  driver_->Key(VK_ESCAPE);
  driver_->CloseBox();
  ASSERT_TRUE(ui_->Join(kLimitMs));
  EXPECT_TRUE(ThreadEnded(workerTid_));
  EXPECT_EQ(IDCANCEL, result_);
  EXPECT_EQ("fail", apptest::ReadBytes(dir_.Path() / "Result.txt"));
  EXPECT_NE(std::string::npos, apptest::ReadBytes(dir_.Path() / "burn_result.txt").find("Fail,"));
}

class CloseBy : public DialogStates, public ::testing::WithParamInterface<int> {};

TEST_P(CloseBy, EndsTheWorkerThenTheDialog) {
  Open();
  if (GetParam() == 0) driver_->Key(VK_RETURN);
  if (GetParam() == 1) driver_->Key(VK_ESCAPE);
  if (GetParam() == 2) driver_->CloseBox();
  ASSERT_TRUE(ui_->Join(kLimitMs));
  EXPECT_TRUE(ThreadEnded(workerTid_)) << "the worker ended";
  EXPECT_EQ(IDCANCEL, result_);
  EXPECT_EQ(nullptr, g_pWorkerThread);
}

// Enter, Escape, the close box.
INSTANTIATE_TEST_SUITE_P(Keys, CloseBy, ::testing::Values(0, 1, 2));

}  // namespace

namespace {

class ModeTwoDialog : public dlgtest::MainDialog {
 protected:
  std::string ConfigText() const override {
    return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=2\r\n";
  }
};

// The long verdict lines of mode 2, each stored ending in CR LF; a Start at
// once after a FAIL waits for the worker's close and search, then runs.
TEST_F(ModeTwoDialog, AFailThenAnImmediateStartThatPassesWriteTheLongLines) {
  sim::SpiFlash::Configure(name_, [](sim::SpiFlashSettings& s) { s.unprogrammable[0x100] = 0xFF; });
  Open();
  StartAndWait();
  ASSERT_EQ(L"FAIL", driver_->Text(dlgtest::kResult));
  const std::string fail = apptest::ReadBytes(dir_.Path() / "Result.txt");
  EXPECT_TRUE(std::regex_match(fail, std::regex("TestResult = fail, VID is 0x2c7d, PID is 0x5e31, "
                                                "Rev is 0x[0-9a-f]{4}\r\n")))
      << fail;

  sim::SpiFlash::Configure(name_, [](sim::SpiFlashSettings& s) { s.unprogrammable.clear(); });
  // The verdict and its close and search were posted together: Start comes
  // while the worker may still have them.
  PostMessageW(driver_->Dialog(), WM_MP_FAIL, 41709, 0);
  PostMessageW(driver_->Dialog(), WM_COMMAND, dlgtest::kStart, 0);
  ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(dlgtest::kResult) == L"PASS"; }, dlgtest::kLimitMs));
  ASSERT_TRUE(driver_->WaitFor(
      [&] { return static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0; }, dlgtest::kLimitMs));
  const std::string pass = apptest::ReadBytes(dir_.Path() / "Result.txt");
  EXPECT_TRUE(std::regex_match(pass, std::regex("After Download,TestResult = pass, VID is 0x2c7d, PID is 0x5e31, "
                                                "Rev is 0x[0-9a-f]{4}\r\n")))
      << pass;
  Close();
}

}  // namespace

namespace {

// Start, Get Version, the chip info and the firmware text are enabled
// exactly when the dialog is not busy, has a device, and is permitted.
TEST_F(DialogStates, TheEnableTableOfTheRunState) {
  Open();
  for (int busy : {0, 1})
    for (int ready : {0, 1})
      for (int vidPidOk : {0, 1}) {
        SCOPED_TRACE(busy * 100 + ready * 10 + vidPidOk);
        OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) {
          d.m_bDeviceReady = ready;
          d.m_bVidPidOk = vidPidOk;
          d.SetRunState(0, busy);
        });
        // CheckVIDPID_INI is set: the check result counts.
        const bool enabled = !busy && ready && vidPidOk;
        for (int id : {kStart, kGetVersion, kChipInfo, kFwText}) EXPECT_EQ(enabled, driver_->Enabled(id)) << id;
      }
  OnDialog([&](CDornell_Ombrix_ZvproxyDlg& d) {
    d.m_bDeviceReady = 1;
    d.SetRunState(0, 0);
  });
  Close();
}

class PasswordDialog : public DialogStates {
 protected:
  std::string ConfigText() const override {
    return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\nOTP Password=Ab1\r\n";
  }
};

// A device whose OTP holds code asks for the password before a second
// programming; the typed text is in no output.
TEST_F(PasswordDialog, TheTypedPasswordDecidesAndIsNeverShown) {
  struct Case {
    const wchar_t* typed;
    int press;
    const wchar_t* refusal;  // null: the download runs
  };
  const Case cases[] = {
      {L"Zq7", IDCANCEL, L"請輸入正確密碼才可進行二次烧录"},
      {L"ab1", IDOK, L"密碼輸入錯誤.(請注意大小字母會有差異)"},
      {L"Ab1", IDOK, nullptr},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    const size_t boxesBefore = script_.Shown().size();
    script_.AddDialog({CInputBox::IDD, {{1137, c.typed}}, c.press});
    if (c.refusal) script_.Add({.text = c.refusal, .answer = IDOK});
    OnDialog([](CDornell_Ombrix_ZvproxyDlg&) { g_pDevFlow->m_nUsedOTPBytes = 16; });
    driver_->Click(kStart);
    if (c.refusal) {
      ASSERT_TRUE(driver_->WaitFor([&] { return script_.Shown().size() > boxesBefore; }, kLimitMs));
      EXPECT_EQ(c.refusal, script_.Shown().back().text);
      ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Enabled(kStart); }, kLimitMs)) << "ready again";
    } else {
      ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Text(kResult) == L"PASS"; }, kLimitMs));
      ASSERT_TRUE(WorkerIdle());
    }
  }
  for (const auto& seen : script_.Dialogs())
    for (const auto& [id, text] : seen.texts) EXPECT_EQ(std::wstring::npos, text.find(L"b1")) << id;
  EXPECT_EQ(std::string::npos, quiet_.Text().find("b1"));
  EXPECT_EQ(std::string::npos, quiet_.Text().find("Zq7"));
  Close();
}

}  // namespace
