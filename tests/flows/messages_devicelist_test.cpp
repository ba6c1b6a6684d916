// The device list: filled from the worker thread with sent messages while
// the dialog's UI thread runs.
#include <gtest/gtest.h>
#include <platform/window.h>
#include <win/messages.h>
#include <win/sync.h>

#include <atomic>
#include <string>
#include <vector>

#include "fake_main_dlg.h"
#include "flows/FrontEnd.h"

namespace {

using flowtest::FakeMainDlg;
using flowtest::FinishesWithin;

const wchar_t* const kDevices[] = {L"VID_1234&PID_00AB&REV_0100", L"VID_1234&PID_00AC&REV_0200",
                                   L"VID_5678&PID_0001&REV_0001"};

TEST(DeviceList, AWorkerThreadFillsAndSelectsTheDialogsDeviceList) {
  FakeMainDlg dlg;
  CString chosen;
  int count = 0;
  ASSERT_TRUE(FinishesWithin([&] {
    dlg.ResetDeviceList();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dlg.InsertDeviceText(i, kDevices[i]), i);
    EXPECT_EQ(dlg.SelectDevice(1), 1);
    count = dlg.GetDeviceCount();
    chosen = dlg.GetDeviceListText(1);
    EXPECT_TRUE(dlg.GetDeviceListText(3).IsEmpty()) << "no entry there";
  }));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(std::wstring(chosen.GetString()), kDevices[1]);
  EXPECT_EQ(dlg.Items(), (std::vector<std::wstring>{kDevices[0], kDevices[1], kDevices[2]}));
  EXPECT_EQ(dlg.CurSel(), 1);
  ASSERT_TRUE(FinishesWithin([&] { dlg.ResetDeviceList(); }));
  EXPECT_TRUE(dlg.Items().empty());
  EXPECT_EQ(dlg.CurSel(), -1);
}

// The worker's window counts what the UI thread sends it.
LRESULT CountSends(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  if (msg == WM_USER) ++*reinterpret_cast<std::atomic<int>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return 0;
}

TEST(DeviceList, AWorkerSendingToTheListWhileTheUiThreadSendsToTheWorkerDoesNotDeadlock) {
  FakeMainDlg dlg;
  std::atomic<HWND> workerWindow{nullptr};
  std::atomic<int> answered{0};
  // Inside every list message the UI thread sends to the worker, which is
  // itself blocked sending to the list.
  dlg.OnListMessage([&](UINT) {
    if (HWND w = workerWindow.load()) SendMessageW(w, WM_USER, 0, 0);
  });
  const int kRounds = 200;
  ASSERT_TRUE(FinishesWithin([&] {
    HWND w = platform::CreateMessageWindow({&CountSends, reinterpret_cast<LONG_PTR>(&answered)});
    workerWindow = w;
    dlg.ResetDeviceList();
    for (int i = 0; i < kRounds; ++i) dlg.InsertDeviceText(-1, kDevices[i % 3]);
    dlg.SelectDevice(0);
    dlg.OnListMessage(nullptr);
    workerWindow = nullptr;
    DestroyWindow(w);
  })) << "deadlock";
  EXPECT_EQ(dlg.Items().size(), static_cast<size_t>(kRounds));
  EXPECT_EQ(answered.load(), kRounds + 2) << "one answer per list message";
}

}  // namespace
