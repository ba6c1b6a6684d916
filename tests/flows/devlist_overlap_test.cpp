// Two searches one after the other on a worker thread, as a removal and an
// arrival post them, while the dialog's UI thread answers the list and
// handles the first result and another thread reads what the dialog shows:
// the device texts, its hub location and the IC-type table the searches
// rebuild. Run under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/ICTypeIni.h"
#include "devopen_bench.h"
#include "fake_main_dlg.h"

namespace {

using flowtest::DevBench;
using flowtest::FakeMainDlg;
using flowtest::kListedPid;
using flowtest::kListedPid2;

class DevListOverlap : public DevBench {};

TEST_F(DevListOverlap, TwoSearchesWhileTheDialogReadsItsTextsAndTheICTypeTable) {
  Plug("a", "hub1", 1, kListedPid);
  Plug("b", "hub2", 2, kListedPid2);
  Settings(L"CheckVIDPID_INI=1\r\n");
  FakeMainDlg dlg;
  g_pMainDlg = &dlg;
  const auto [port, hub] = Place("b");
  dlg.SetHubLocation(port, hub);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      const CString text = dlg.GetDeviceText();
      DWORD p = 0, h = 0;
      dlg.GetHubLocation(p, h);
      {
        ICTypeTableGuard lock(ICTypeTableLock());
        if (g_pICTypeIni) (void)g_pICTypeIni->GetICType();
      }
      (void)g_nLastStatus.load();
      reads.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::thread worker([&] {
    g_pDevFlow->DEV_GetDeviceListForOmbrix(1);
    g_pDevFlow->DEV_GetDeviceListForOmbrix(2);
  });
  worker.join();
  done = true;
  reader.join();
  g_pMainDlg = nullptr;

  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(1, g_pDevFlow->m_nSelIndex) << "both searches keep b";
  EXPECT_EQ(Text(kListedPid2), dlg.GetDeviceText().GetString());
  ASSERT_TRUE(dlg.WaitForPosts(2));
  int results = 0;
  for (const auto& m : dlg.PostedMessages()) {
    if (m.message != WM_MP_DEVICEINFO) continue;
    EXPECT_EQ(WPARAM{41906}, m.wParam);
    ++results;
  }
  EXPECT_EQ(2, results);
}

}  // namespace
