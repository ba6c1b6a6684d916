// The main dialog with "RTD3" set: it starts the wake-up thread when it
// opens, and its close stops and joins it within the bound, whether the
// close comes right after the opening or during a capture burst.
#include "main_dlg_bench.h"

#include <sim/audio_endpoints.h>

#include "app/WakeUpThread.h"

namespace {

using namespace dlgtest;

class WakeUpClose : public MainDialog {
 protected:
  std::string ConfigText() const override {
    return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\nSaveResultToFile=1\r\nRTD3=1\r\n";
  }
  void SetUp() override {
    sim::AudioBench::Reset();
    MainDialog::SetUp();
  }
  void TearDown() override {
    MainDialog::TearDown();
    sim::AudioBench::Reset();
  }
  // The close's bound is platform time: at the fixture's 100x it would be
  // 30 ms of real time, too short for a busy machine.
  platform::ScopedClockScale slower_{10};
};

TEST_F(WakeUpClose, TheCloseEndsAndJoinsTheWakeUpThreadRightAfterTheOpeningAndDuringABurst) {
  for (const bool duringBurst : {false, true}) {
    SCOPED_TRACE(duringBurst);
    sim::AudioBench::Reset();
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sim::AudioBench::SetStartHook([started](int) { SetEvent(started); });
    Open();
    ASSERT_NE(g_pWakeUpThread, nullptr) << "the dialog started it";
    const DWORD tid = g_pWakeUpThread->m_nThreadID;
    if (duringBurst) {
      ASSERT_EQ(WaitForSingleObject(started, kLimitMs), WAIT_OBJECT_0);
    }
    Close();
    EXPECT_EQ(g_pWakeUpThread, nullptr) << "joined and deleted by the close";
    EXPECT_TRUE(ThreadEnded(tid));
    sim::AudioBench::SetStartHook(nullptr);
    CloseHandle(started);
    const auto counters = sim::AudioBench::Counters();
    EXPECT_EQ(counters.starts, counters.stops);
    EXPECT_GE(counters.starts, duringBurst ? 1 : 0);
    // The device's own microphone is the one kept busy.
    if (duringBurst) {
      EXPECT_EQ(counters.activated, std::vector<std::wstring>{sim::DeviceEndpointId(name_)});
    }
  }
}

}  // namespace
