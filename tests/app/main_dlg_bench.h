// The main dialog headless on a fresh bench with the built-in IC-type table,
// a configuration text of the test's, Result.txt in the test's folder, and a
// driver that acts on the dialog as an operator would.
#pragma once
#include <gtest/gtest.h>

#include <platform/clock.h>
#include <platform/msgbox.h>
#include <platform/resources.h>
#include <platform/ui.h>
#include <platform/ui_driver.h>
#include <win/console.h>
#include <win/gdi.h>
#include <win/resources.h>
#include <win/user.h>

#include <chrono>
#include <regex>
#include <thread>
#include <string>

#include "app/GlobalObjects.h"
#include "app/TarvolinApp.h"
#include "app/MainDlg.h"
#include "app_test_util.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/TraceLog.h"
#include "support/fixtures.h"

#include <sim/chip_model.h>
#include <sim/chip_spi.h>
#include <sim/usb_topology.h>

namespace dlgtest {

using platform::ui::Driver;

inline constexpr int kStart = 1003, kResult = 1016, kStatus = 1033, kProgress = 1031;
// Platform time: at the fast clock a few seconds, enough for the slowest build.
inline constexpr DWORD kLimitMs = 600000;
inline const std::regex kTimeColumns(R"(\d{4}-\d{2}-\d{2},       \d{2}:\d{2}:\d{2},         )");



// Until the thread's queue is gone (real time, a slow build included).
inline bool ThreadEnded(DWORD tid) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (PostThreadMessageW(tid, WM_NULL, 0, 0)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class MainDialog : public ::testing::Test {
 protected:
  virtual std::string ConfigText() const {
    return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\n";
  }
  void SetUp() override {
    sim::InstallChipModel();
    sim::InstallSpiFlash();
    ASSERT_TRUE(apptest::StartWithConfig(ConfigText()));
    sim::Topology::Update([&](sim::Topology& t) { name_ = t.devices.front().name; });
    script_.Drive(CDornell_Ombrix_ZvproxyDlg::IDD);
  }
  void TearDown() override {
    // A test that stopped early leaves the dialog up: close it first.
    if (ui_ && !ui_->Join(0)) {
      driver_->Key(VK_ESCAPE);
      ui_->Join(kLimitMs);
    }
    if (workerTid_) ThreadEnded(workerTid_);
    DeleteGlobalObjects();
    ZvCam_Uninit();
    CloseTraceLog();
    ResetConfigGlobals();
    sim::SpiFlash::Clear();
    g_nMemoryType = 0;
    g_nCustomizeUI = 0;
    g_nLastStatus = 0;
    platform::resources::Reset();
  }

  // Opens the dialog on a UI thread of its own, the way the program does;
  // unless told not to, waits until Start can be pressed.
  template <class Dialog = CDornell_Ombrix_ZvproxyDlg>
  void Open(bool waitForStart = true) {
    ui_ = std::make_unique<platform::ui::UiThread>([this] {
      Dialog dlg;
      dlg.m_strResultFolder = apptest::WinPath(dir_.Path()).c_str();
      g_pMainDlg = &dlg;
      result_ = dlg.DoModal();
      g_pMainDlg = nullptr;
    });
    const HWND h = Driver::WaitForDialog(L"", kLimitMs);
    ASSERT_NE(h, nullptr);
    driver_ = std::make_unique<Driver>(h);
    if (waitForStart) {
      ASSERT_TRUE(driver_->WaitFor([&] { return driver_->Enabled(kStart); }, kLimitMs)) << "the device was found";
    }
    ASSERT_TRUE(driver_->WaitFor([&] { return g_pWorkerThread != nullptr; }, kLimitMs));
    workerTid_ = g_pWorkerThread->m_nThreadID;
  }
  // Start, then the verdict and the search after it.
  void StartAndWait() {
    driver_->Click(kStart);
    ASSERT_TRUE(driver_->WaitFor([&] { return !driver_->Enabled(kStart); }, kLimitMs));
    ASSERT_TRUE(driver_->WaitFor(
        [&] { return driver_->Text(kResult) != L"N/A" && driver_->Enabled(kStart) && g_pWorkerThread &&
                     static_cast<CZelThread*>(g_pWorkerThread)->PendingWork() == 0; },
        kLimitMs));
  }
  // Escape: the worker ends, then the dialog.
  void Close() {
    driver_->Key(VK_ESCAPE);
    ASSERT_TRUE(ui_->Join(kLimitMs));
    EXPECT_TRUE(ThreadEnded(workerTid_));
    EXPECT_EQ(IDCANCEL, result_);
    EXPECT_EQ(nullptr, g_pWorkerThread);
  }
  // The text background the dialog set for the control's painting.
  COLORREF TextBack(int id) {
    driver_->Paint(id);
    COLORREF c = CLR_INVALID;
    for (const auto& call : platform::gdi::LastPainting(driver_->Item(id)))
      if (call.op == "bkcolor") c = call.color;
    return c;
  }
  std::string Flash(size_t n) {
    auto v = sim::FindChipModel(name_)->Memory(sim::MemoryKind::kSpi).Read(0, static_cast<DWORD>(n));
    return {v.begin(), v.end()};
  }

  tvtest::FreshBench bench_;
  tvtest::TempDir dir_;
  apptest::CurrentFolder cwd_{dir_.Path()};
  platform::ScopedClockScale fast_{100};
  win::console::Capture quiet_;
  platform::msgbox::Script script_;
  std::unique_ptr<platform::ui::UiThread> ui_;
  std::unique_ptr<Driver> driver_;
  INT_PTR result_ = 0;
  DWORD workerTid_ = 0;
  std::string name_;
};

}  // namespace dlgtest
