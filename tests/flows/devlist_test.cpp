// The dialog's device lists: the first search at initialisation, the
// worker's search that keeps the remembered place, the list after the
// operator's pick and the reopen by hub location before an operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devopen_bench.h"
#include "flows/FlashInfo.h"

#include <platform/msgbox.h>
#include <win/user.h>
#include "fake_main_dlg.h"

namespace {

using flowtest::DevBench;
using flowtest::FakeMainDlg;
using flowtest::ScopedMainDlg;
using flowtest::kListedPid;
using flowtest::kListedPid2;
using flowtest::kUnlistedPid;

// Runs the device searches against simulated devices and a fake dialog. A test plugs devices in,
// writes settings and gives the dialog a remembered place or a shown text, then calls a search
// through g_pDevFlow. The outcome is spread over m_nSelIndex, which counts devices as they are
// opened, m_nSecondIndex, which is the row in the shown list, the dialog's text and place, and a
// posted message with the status. The two indexes part ways when a device is opened but not
// listed, so neither can stand in for the other.
class DevList : public DevBench {
 protected:
  void SetUp() override {
    DevBench::SetUp();
    g_pMainDlg = &dlg_;
  }
  void TearDown() override {
    // The pointer is cleared first, so the bench is taken down with no dialog for the flow to
    // reach.
    g_pMainDlg = nullptr;
    DevBench::TearDown();
  }
  // The last posted device information: (status, lParam).
  std::pair<WPARAM, LPARAM> LastInfo() {
    // A fatal check cannot be used in a function that returns a value, so a missing message is
    // reported here and the caller then compares against {0, 0}.
    EXPECT_TRUE(dlg_.WaitForPosts(1));
    std::pair<WPARAM, LPARAM> r{0, 0};
    for (const auto& p : dlg_.PostedMessages())
      if (p.message == WM_MP_DEVICEINFO) r = {p.wParam, p.lParam};
    return r;
  }
  // Returns port before hub, the same order as Place, so the two can be compared directly.
  std::pair<DWORD, DWORD> DialogPlace() {
    DWORD port = 0, hub = 0;
    dlg_.GetHubLocation(port, hub);
    return {port, hub};
  }
  // The order of plugging matters: tests count on a being device 0 and b being device 1.
  void TwoListed() {
    Plug("a", "hub1", 1, kListedPid);
    Plug("b", "hub2", 2, kListedPid2);
  }

  FakeMainDlg dlg_;
};

// Device a also passes the check and is opened first, so choosing b proves that the remembered
// place outranks the order. The 7 passed in must come back as the message's second parameter.
TEST_F(DevList, TheWorkerKeepsTheSecondDeviceAtTheRememberedPlace) {
  TwoListed();
  Settings(L"CheckVIDPID_INI=1\r\n");
  const auto [port, hub] = Place("b");
  dlg_.SetHubLocation(port, hub);
  // Output from the setup is dropped so that finding the trace line at position 0 proves the
  // search prints it before anything else.
  out_.Clear();
  g_pDevFlow->DEV_GetDeviceListForOmbrix(7);
  EXPECT_EQ((std::vector<std::wstring>{Text(kListedPid), Text(kListedPid2)}), dlg_.Items());
  EXPECT_EQ(1, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(1, g_pDevFlow->m_nSecondIndex);
  EXPECT_EQ(1, dlg_.CurSel());
  EXPECT_EQ(Text(kListedPid2), dlg_.GetDeviceText().GetString());
  EXPECT_EQ(std::make_pair(WPARAM{41906}, LPARAM{7}), LastInfo());
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle) << "the device is closed after the search";
  EXPECT_EQ(0, out_.Text().find("CDevFlow::DEV_GetDeviceListForOmbrix()\n"));
}

TEST_F(DevList, WithTheRememberedDeviceGoneTheFirstThatPassesIsChosenAndRemembered) {
  TwoListed();
  Plug("gone", "hub1", 4, kListedPid);
  // The place has to be read while the device is still plugged in. It is then a real location that
  // no present device occupies.
  const auto gone = Place("gone");
  Unplug("gone");
  Settings(L"CheckVIDPID_INI=1\r\n");
  dlg_.SetHubLocation(gone.first, gone.second);
  g_pDevFlow->DEV_GetDeviceListForOmbrix(3);
  EXPECT_EQ(0, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(0, g_pDevFlow->m_nSecondIndex);
  EXPECT_EQ(Place("a"), DialogPlace());
  EXPECT_EQ(Text(kListedPid), dlg_.GetDeviceText().GetString());
  EXPECT_EQ(std::make_pair(WPARAM{41906}, LPARAM{3}), LastInfo());
}

// No settings are written, so neither check is on. The first device is chosen and its place
// remembered, but no row is picked and the text stays empty although the list has two items.
TEST_F(DevList, TheFirstSearchWithBothChecksOffChoosesTheFirstDeviceAndPicksNoEntry) {
  TwoListed();
  out_.Clear();
  g_pDevFlow->DEV_GetDefaultDeviceForOmbrix();
  EXPECT_EQ(0, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(-1, g_pDevFlow->m_nSecondIndex);
  EXPECT_EQ(2u, dlg_.Items().size());
  EXPECT_EQ(-1, dlg_.CurSel());
  EXPECT_TRUE(dlg_.GetDeviceText().IsEmpty());
  EXPECT_EQ(Place("a"), DialogPlace());
  EXPECT_EQ(WPARAM{41906}, LastInfo().first);
  EXPECT_EQ(0, out_.Text().find("CDevFlow::DEV_GetDefaultDeviceForOmbrix()\n"));
}

// Device x is opened first and counted but not listed, so b is device 1 and row 0. Using one index
// for the other would pick the wrong device.
TEST_F(DevList, TheFirstSearchWithTheBuiltInCheckPicksTheChosenDevicesEntry) {
  Plug("x", "hub1", 1, kUnlistedPid);
  Plug("b", "hub2", 2, kListedPid2);
  Settings(L"CheckVIDPID_INI=1\r\n");
  g_pDevFlow->DEV_GetDefaultDeviceForOmbrix();
  EXPECT_EQ((std::vector<std::wstring>{Text(kListedPid2)}), dlg_.Items()) << "an unlisted device is not shown";
  EXPECT_EQ(1, g_pDevFlow->m_nSelIndex) << "devices opened before the chosen one";
  EXPECT_EQ(0, g_pDevFlow->m_nSecondIndex);
  EXPECT_EQ(Text(kListedPid2), dlg_.GetDeviceText().GetString());
  EXPECT_EQ(Place("b"), DialogPlace());
  EXPECT_EQ(1, g_pDevFlow->m_nVidPidCheckResult);
}

// The status is both posted and left in g_nLastStatus, and -1 marks that nothing is selected, the
// value on which the later reopen calls refuse to run.
TEST_F(DevList, NoDeviceThatPassesIsNoDevice) {
  Plug("x", "hub1", 1, kUnlistedPid);
  Settings(L"CheckVIDPID_INI=1\r\n");
  g_pDevFlow->DEV_GetDefaultDeviceForOmbrix();
  EXPECT_EQ(-1, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(WPARAM{41511}, LastInfo().first);
  EXPECT_EQ(41511, g_nLastStatus.load());
}

// A chosen device that is not in the list shows its own text, never the
// entry of another device (whose firmware Start would load).
TEST_F(DevList, AChosenDeviceOutsideTheListShowsItsOwnTextInBothSearches) {
  Plug("a", "hub1", 1, kListedPid);
  Plug("x", "hub2", 2, kUnlistedPid);
  // With these settings the firmware's record decides which device passes, while the list still
  // shows listed ids alone. That is how a device can be chosen without having a row.
  Settings(L"CheckVIDPID_INI=0\r\nCheckVIDPID_BIN=1\r\n");
  // The firmware's VID/PID record names x.
  g_pDevFlow->m_strFwVidPid.Format(L"VID_%04X&PID_%04X", tv::kMakerVendorId, kUnlistedPid);
  struct {
    const char* search;
    // Lambdas without captures convert to plain function pointers, so the flow has to be reached
    // through the global.
    void (*run)();
  } searches[] = {
      {"first", [] { g_pDevFlow->DEV_GetDefaultDeviceForOmbrix(); }},
      {"worker", [] { g_pDevFlow->DEV_GetDeviceListForOmbrix(0); }},
  };
  for (const auto& s : searches) {
    SCOPED_TRACE(s.search);
    // The first search stores a place and a text in the dialog. They are cleared so that the
    // second cannot find x from what the first left behind.
    dlg_.SetHubLocation(0, 0);
    dlg_.SetDeviceText(L"");
    s.run();
    EXPECT_EQ((std::vector<std::wstring>{Text(kListedPid)}), dlg_.Items());
    EXPECT_EQ(1, g_pDevFlow->m_nSelIndex);
    EXPECT_EQ(-1, g_pDevFlow->m_nSecondIndex);
    EXPECT_EQ(-1, dlg_.CurSel());
    EXPECT_EQ(Text(kUnlistedPid), dlg_.GetDeviceText().GetString());
    EXPECT_EQ(Place("x"), DialogPlace());
    EXPECT_EQ(WPARAM{41906}, LastInfo().first);
  }
}

// Both devices are listed this time, but the firmware's record names b, so x fails the check.
// Device index and row are then both 1.
TEST_F(DevList, TheWorkersSecondPassChoosesTheListedDevicesOwnEntry) {
  Plug("x", "hub1", 1, kListedPid);
  Plug("b", "hub2", 2, kListedPid2);
  Settings(L"CheckVIDPID_INI=0\r\nCheckVIDPID_BIN=1\r\n");
  g_pDevFlow->m_strFwVidPid.Format(L"VID_%04X&PID_%04X", tv::kMakerVendorId, kListedPid2);
  g_pDevFlow->DEV_GetDeviceListForOmbrix(0);
  EXPECT_EQ(1, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(1, g_pDevFlow->m_nSecondIndex) << "b's entry, not the first one";
  EXPECT_EQ(Text(kListedPid2), dlg_.GetDeviceText().GetString());
}

// No place is given to the dialog beforehand. The device is found by comparing texts, and its
// place is stored as a result.
TEST_F(DevList, ThePickedEntryIsFoundAgainByItsText) {
  TwoListed();
  g_pDevFlow->m_nSelIndex = 1;
  dlg_.SetDeviceText(Text(kListedPid2).c_str());
  EXPECT_EQ(1, g_pDevFlow->DEV_GetDeviceListAfterReset());
  EXPECT_EQ(1, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(Place("b"), DialogPlace());
  EXPECT_EQ(WPARAM{41906}, LastInfo().first);
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
}

// Two identical boards: only the list position tells them apart. A pick
// whose position no longer holds its text falls back to the first board
// with the text.
TEST_F(DevList, ThePickOfTheSecondOfTwoIdenticalBoardsOpensThatBoard) {
  Plug("first", "hub1", 1, kListedPid);
  Plug("second", "hub1", 2, kListedPid);
  struct Case {
    int picked;
    const char* board;
  };
  for (const Case c : {Case{1, "second"}, Case{0, "first"}, Case{5, "first"}}) {
    SCOPED_TRACE(c.picked);
    g_pDevFlow->m_nSelIndex = c.picked;
    dlg_.SetDeviceText(Text(kListedPid).c_str());
    EXPECT_EQ(1, g_pDevFlow->DEV_GetDeviceListAfterReset());
    EXPECT_EQ(Place(c.board), DialogPlace());
    EXPECT_EQ(WPARAM{41906}, LastInfo().first);
    EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  }
  // Start's reopen by place then opens the picked board.
  g_pDevFlow->m_nSelIndex = 1;
  ASSERT_EQ(1, g_pDevFlow->DEV_GetDeviceListAfterReset());
  ASSERT_EQ(1, g_pDevFlow->Dev_OpenDeviceForMultiCamera());
  EXPECT_EQ(Place("second"), std::make_pair(g_pDevFlow->m_dwHubPort, g_pDevFlow->m_dwHubLocation));
  g_pDevFlow->DEV_CloseDeviceNoReset();
}

// A text that matches no device still returns 1, and g_nLastStatus is what tells the failure; with
// no selection the return is 0. The status is zeroed in between so that the second 41511 is a
// fresh one.
TEST_F(DevList, AfterThePickNoMatchAndNoSelection) {
  TwoListed();
  g_pDevFlow->m_nSelIndex = 0;
  dlg_.SetDeviceText(Text(kUnlistedPid).c_str());
  EXPECT_EQ(1, g_pDevFlow->DEV_GetDeviceListAfterReset()) << "the caller does not look";
  EXPECT_EQ(41511, g_nLastStatus.load());
  g_pDevFlow->m_nSelIndex = -1;
  g_nLastStatus = 0;
  EXPECT_EQ(0, g_pDevFlow->DEV_GetDeviceListAfterReset());
  EXPECT_EQ(41511, g_nLastStatus.load());
}

TEST_F(DevList, BeforeAnOperationTheDeviceIsReopenedByItsPlace) {
  TwoListed();
  g_pDevFlow->m_nSelIndex = 1;
  const auto [port, hub] = Place("b");
  dlg_.SetHubLocation(port, hub);
  // The device comes back in the same place, so the port and hub read earlier must still find it,
  // and the flow must then hold the handle now open.
  Reenumerate("b");
  ASSERT_EQ(1, g_pDevFlow->Dev_OpenDeviceForMultiCamera());
  EXPECT_EQ(ZvCam_GetDevInst(), g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(Place("b"), std::make_pair(g_pDevFlow->m_dwHubPort, g_pDevFlow->m_dwHubLocation));
  g_pDevFlow->DEV_CloseDeviceNoReset();

  // The same device in another port is not accepted, since the match is by place and not by id.
  // After the failure the open handle must be 0, so no other device was left open on the way.
  Move("b", 3);
  EXPECT_EQ(0, g_pDevFlow->Dev_OpenDeviceForMultiCamera());
  EXPECT_EQ(41511, g_nLastStatus.load());
  EXPECT_EQ(0u, ZvCam_GetDevInst());
  g_pDevFlow->m_nSelIndex = -1;
  g_nLastStatus = 0;
  EXPECT_EQ(0, g_pDevFlow->Dev_OpenDeviceForMultiCamera());
  EXPECT_EQ(41511, g_nLastStatus.load());
}

// Both devices have the same text, so the place alone can tell them apart. Matching by text would
// settle on the first one, index 0.
TEST_F(DevList, TwoDevicesWithOneVidPidAreBothListedAndTheRememberedOneKept) {
  Plug("a", "hub1", 1, kListedPid);
  Plug("twin", "hub2", 1, kListedPid);
  Settings(L"CheckVIDPID_INI=1\r\n");
  const auto [port, hub] = Place("twin");
  dlg_.SetHubLocation(port, hub);
  g_pDevFlow->DEV_GetDeviceListForOmbrix(0);
  EXPECT_EQ(2u, dlg_.Items().size());
  EXPECT_EQ(1, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(1, g_pDevFlow->m_nSecondIndex);
  ASSERT_EQ(1, g_pDevFlow->Dev_OpenDeviceForMultiCamera());
  EXPECT_EQ(Place("twin"), std::make_pair(g_pDevFlow->m_dwHubPort, g_pDevFlow->m_dwHubLocation));
  g_pDevFlow->DEV_CloseDeviceNoReset();
}

TEST_F(DevList, AutoRunResetsTheListEventBeforeASearchAndSetsItAfter) {
  TwoListed();
  Settings(L"AutoRun=1\r\nCheckVIDPID_INI=1\r\n");
  // The event starts out set, so finding it unset during the search proves that the search reset
  // it.
  SetEvent(dlg_.GetListEvent());
  bool resetSeen = false;
  dlg_.OnListMessage([&](UINT m) {
    // The check runs at the moment the list is cleared, and a timeout of zero asks for the event's
    // state without waiting.
    if (m == CB_RESETCONTENT) resetSeen = WaitForSingleObject(dlg_.GetListEvent(), 0) == WAIT_TIMEOUT;
  });
  out_.Clear();
  g_pDevFlow->DEV_GetDefaultDeviceForOmbrix();
  // The handler refers to a local variable while the dialog outlives this function, so it is
  // removed before that variable goes away.
  dlg_.OnListMessage(nullptr);
  EXPECT_TRUE(resetSeen);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(dlg_.GetListEvent(), 0));
  EXPECT_NE(std::string::npos, out_.Text().find("Before SetEvent\n"));
}

// Runs outside the fixture so that no dialog is installed. An index still at 0 shows an early
// return, as a search that ran and found nothing would have left -1.
TEST(DevListNoDialog, TheSearchesDoNothingWithoutTheDialog) {
  CSPIFlashInfo_USB flow;
  g_pDevFlow = &flow;
  win::console::Capture out;
  flow.DEV_GetDefaultDeviceForOmbrix();
  flow.DEV_GetDeviceListForOmbrix(0);
  EXPECT_EQ(0, flow.m_nSelIndex) << "untouched";
  // The flow is a local object, so the global must not keep pointing at it after the test ends.
  g_pDevFlow = nullptr;
}

// The argument 9 is not handed back: the message for no device has 0 there, so a receiver cannot
// use it to tell which search ended.
TEST_F(DevList, TheWorkerWithNoDeviceReportsNoDeviceWithoutItsArgument) {
  g_pDevFlow->DEV_GetDeviceListForOmbrix(9);
  EXPECT_EQ(-1, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(std::make_pair(WPARAM{41511}, LPARAM{0}), LastInfo());
}

// Nothing passes the check: the last device counted stays selected with
// the first entry shown, and the failed check keeps Start disabled.
TEST_F(DevList, TheWorkerWithNoDeviceThatPassesShowsTheFirstEntryWithTheCheckFailed) {
  TwoListed();
  Settings(L"CheckVIDPID_INI=2\r\n");  // the list file is missing
  platform::msgbox::Script boxes;
  // One answer is queued for each of the two boxes, as each device checked asks for one.
  boxes.Answer(IDOK);
  boxes.Answer(IDOK);
  g_pDevFlow->DEV_GetDeviceListForOmbrix(4);
  EXPECT_EQ(2u, boxes.Shown().size()) << "one box per device checked";
  // The index is 2 although the two devices are numbered 0 and 1, because it has counted past
  // both. The message has the same status as a successful search, so the check result of 0 is what
  // tells the two apart.
  EXPECT_EQ(2, g_pDevFlow->m_nSelIndex);
  EXPECT_EQ(0, g_pDevFlow->m_nSecondIndex);
  EXPECT_EQ(0, g_pDevFlow->m_nVidPidCheckResult);
  EXPECT_EQ(Text(kListedPid), dlg_.GetDeviceText().GetString());
  EXPECT_EQ(std::make_pair(WPARAM{41906}, LPARAM{4}), LastInfo());
}

}  // namespace
