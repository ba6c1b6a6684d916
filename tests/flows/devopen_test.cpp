// Opening and closing the device: by index and IC-type INI, by the VID/PID
// list with the port lock, the close with its one ROM reset, and the guard
// that leaves an open device alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "devopen_bench.h"
#include "fake_main_dlg.h"

namespace {

using flowtest::DevBench;
using flowtest::FakeMainDlg;
using flowtest::FakeParseArg;
using flowtest::ScopedMainDlg;
using flowtest::kListedPid;
using flowtest::kListedPid2;
using flowtest::kOffPid;
using flowtest::kUnlistedPid;

// Drives the flow's open and close operations against simulated devices and checks the handle, the
// status, the console text and the messages posted to the dialog. A test plugs devices into the
// hubs first, then opens by index or by the VID/PID list. Where an open succeeds, the flow's
// m_dwDevHandle is non-zero, and a close sets it and the library's own instance back to zero. A
// non-zero handle also makes the opening operations return at once, so tests that open twice close
// in between.
class DevOpen : public DevBench {};

size_t CountPosts(FakeMainDlg& dlg, UINT msg) {
  size_t n = 0;
  for (const auto& p : dlg.PostedMessages()) n += p.message == msg;
  return n;
}

TEST_F(DevOpen, CloseSendsTheDeviceIntoItsRomOnceAndForgetsIt) {
  Plug("a", "hub1", 1, kListedPid);
  ASSERT_EQ(1, g_pDevFlow->MP_OpenDevice(0));
  // The open prints too, so the capture is emptied to leave only the close's text for the exact
  // comparison.
  out_.Clear();
  g_pDevFlow->DEV_CloseDevice();
  EXPECT_EQ(1u, sim::ChipResets::Count("a"));
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(0u, ZvCam_GetDevInst());
  EXPECT_EQ("CDevFlow::DEV_CloseDevice()\n", out_.Text());
}

TEST_F(DevOpen, TheCloseWithoutResetPrintsTheSameNameAndSendsNothing) {
  Plug("a", "hub1", 1, kListedPid);
  ASSERT_EQ(1, g_pDevFlow->MP_OpenDevice(0));
  out_.Clear();
  g_pDevFlow->DEV_CloseDeviceNoReset();
  // The printed name is the same for both closes, so the reset count is what tells them apart.
  EXPECT_EQ(0u, sim::ChipResets::Count("a"));
  EXPECT_EQ(0u, ZvCam_GetDevInst());
  EXPECT_EQ("CDevFlow::DEV_CloseDevice()\n", out_.Text());
}

TEST_F(DevOpen, EveryOpeningOperationLeavesAnOpenDeviceAloneAndSendsNothing) {
  Plug("a", "hub1", 1, kListedPid);
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  struct Case {
    const char* name;
    // The last two cases drop the operation's own result through a comma expression, so for them
    // only the events and the handle are really checked.
    std::function<int(CDevFlow&)> op;
    int want;
  } cases[] = {
      {"DEV_OpenDevice", [](CDevFlow& f) { return f.DEV_OpenDevice(); }, 1},
      {"DEV_OpenDeviceByICIni", [](CDevFlow& f) { return f.DEV_OpenDeviceByICIni(); }, 1},
      {"DEV_OpenDeviceByICIni(1)", [](CDevFlow& f) { return f.DEV_OpenDeviceByICIni(1); }, 1},
      {"DEV_OpenDeviceByVIDPID", [](CDevFlow& f) { return f.DEV_OpenDeviceByVIDPID(); }, 1},
      {"DEV_GetDeviceListAfterReset", [](CDevFlow& f) { return f.DEV_GetDeviceListAfterReset(); }, 1},
      {"Dev_OpenDeviceForMultiCamera", [](CDevFlow& f) { return f.Dev_OpenDeviceForMultiCamera(); }, 1},
      {"DEV_GetDefaultDeviceForOmbrix", [](CDevFlow& f) { return f.DEV_GetDefaultDeviceForOmbrix(), 1; }, 1},
      {"DEV_GetDeviceListForOmbrix", [](CDevFlow& f) { return f.DEV_GetDeviceListForOmbrix(5), 1; }, 1},
  };
  // This handle belongs to no device; the operations need only see that it is not zero.
  g_pDevFlow->m_dwDevHandle = 0x1234;  // a device the flow holds
  for (const Case& c : cases) {
    // Cleared for each case, so a driver event is charged to the operation that caused it.
    sim::ProxyDriver::Get().ClearEvents();
    EXPECT_EQ(c.want, c.op(*g_pDevFlow)) << c.name;
    EXPECT_EQ(0u, ProxyEvents()) << c.name;
    EXPECT_EQ(0x1234u, g_pDevFlow->m_dwDevHandle) << c.name;
  }
  // The made-up handle is taken back before TearDown deletes the flow.
  g_pDevFlow->m_dwDevHandle = 0;
  EXPECT_TRUE(dlg.PostedMessages().empty());
  EXPECT_TRUE(dlg.Items().empty());
}

TEST_F(DevOpen, ByIndexTheDeviceIsOpenWithItsPlaceInTheDialogAndItsTexts) {
  Plug("a", "hub1", 1, kListedPid);
  Plug("b", "hub2", 3, kListedPid2);
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  out_.Clear();
  // The index counts from 0 across both hubs, so 1 is b on hub2.
  ASSERT_EQ(1, g_pDevFlow->DEV_OpenDeviceByICIni(1));
  EXPECT_NE(0u, g_pDevFlow->m_dwDevHandle);
  DWORD port = 0, hub = 0;
  dlg.GetHubLocation(port, hub);
  // The dialog must hold the port and hub instance of b, here port 3 on hub2.
  EXPECT_EQ(Place("b"), std::make_pair(port, hub));
  EXPECT_EQ(Text(kListedPid2), g_pDevFlow->m_strDevText[kDevTextVidPidRev].GetString());
  EXPECT_EQ(tv::kDefaultChipId.reg1, g_pDevFlow->m_byChipNibble[0]);
  EXPECT_EQ(tv::kDefaultChipId.reg2, g_pDevFlow->m_byChipNibble[1]);
  ASSERT_TRUE(dlg.WaitForPosts(1));
  EXPECT_EQ(static_cast<UINT>(WM_MP_DEVICEOPENED), dlg.PostedMessages().back().message);
  // Position 0 means the operation's name is printed before anything else.
  EXPECT_EQ(0, out_.Text().find("CDevFlow::DEV_OpenDeviceByICIni()\n"));
}

TEST_F(DevOpen, WithoutADialogThePlaceGoesToTheCommandLineObject) {
  Plug("a", "hub2", 2, kListedPid);
  FakeParseArg arg;
  g_pParseArg = &arg;
  // No dialog is installed in this test, so the place goes to arg through SetHubLocation.
  ASSERT_EQ(1, g_pDevFlow->DEV_OpenDeviceByICIni());
  EXPECT_EQ(Place("a"), std::make_pair(arg.port, arg.hub));
}

TEST_F(DevOpen, ThreeIndexesThatDoNotOpenAreNoDevice) {
  for (const char* n : {"a", "b", "c"}) {
    Plug(n, "hub1", n[0] - 'a' + 1, kListedPid);
    // A foreign identity makes the open of that index fail although the device is plugged in with
    // a listed PID.
    sim::ChipFaults::SetIdentity(n, {'O', 'T', 'H', 'E', 'R', 'V', 'E', 'N'});
  }
  // A good device at index 3, which must not be reached.
  Plug("d", "hub2", 1, kListedPid);
  EXPECT_EQ(0, g_pDevFlow->DEV_OpenDeviceByICIni());
  EXPECT_EQ(41511, g_nLastStatus.load());
  EXPECT_EQ(0, g_pDevFlow->DEV_OpenDevice()) << "only indexes 0 to 2 are tried";
  // With b back to normal, index 0 still fails and index 1 opens, so one failed index does not end
  // the search.
  sim::ChipFaults::Clear("b");
  EXPECT_EQ(1, g_pDevFlow->DEV_OpenDevice());
  EXPECT_EQ(g_pDevFlow->m_dwDevHandle, ZvCam_GetDevInst());
  EXPECT_NE(0u, g_pDevFlow->m_dwDevHandle);
}

TEST_F(DevOpen, ByVidPidWithNoDeviceItFailsAsNoDeviceAndSaysSoOnTheConsole) {
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  FakeParseArg arg;
  g_pParseArg = &arg;
  g_bCmdLineMode = 1;
  EXPECT_EQ(0, g_pDevFlow->DEV_OpenDeviceByVIDPID());
  EXPECT_EQ(41511, g_nLastStatus.load());
  EXPECT_EQ(L"Cannot find Corvana USB Audio!\n", arg.printed);
  ASSERT_TRUE(dlg.WaitForPosts(1));
  // A message is posted on failure too, but not the one for an opened device.
  EXPECT_EQ(0u, CountPosts(dlg, WM_MP_DEVICEOPENED));
}

// The built-in list and the port lock decide which device stays open.
struct VidPidCase {
  // Lines put under the [Tarvolin Config] header; empty means no port lock.
  const wchar_t* settings;
  WORD pidA, pidB;  // a at port 1 of hub1, b at port 2 of hub2
  const char* opened;  // "" for none
  // PortNo as it reads after the open; 0 also stands for a key that is not there.
  int portNoAfter;
};

// Without a lock, the first device switched on in the list wins: with a off or unlisted, b opens.
// With LockPort=1, PortNo=2 skips the listed a at port 1 and opens b. PortNo=0 takes the port of
// the first listed device and stores it, so it becomes 1. PortNo=3 fits neither device, so nothing
// stays open and the number is kept.
TEST_F(DevOpen, ByVidPidTheFirstListedDeviceAtTheLockedPortStaysOpen) {
  const VidPidCase cases[] = {
      {L"", kListedPid, kListedPid2, "a", 0},
      {L"", kUnlistedPid, kListedPid2, "b", 0},
      {L"", kOffPid, kListedPid2, "b", 0},
      {L"LockPort=1\r\nPortNo=2\r\n", kListedPid, kListedPid2, "b", 2},
      {L"LockPort=1\r\nPortNo=0\r\n", kListedPid, kListedPid2, "a", 1},
      {L"LockPort=1\r\nPortNo=3\r\n", kListedPid, kListedPid2, "", 3},
      {L"", kOffPid, kUnlistedPid, "", 0},
  };
  int round = 0;
  for (const VidPidCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pidA << " " << c.pidB);
    // Fresh names: a device name keeps its chip across a bench's life.
    const std::string suffix = std::to_string(round++);
    Plug("a" + suffix, "hub1", 1, c.pidA);
    Plug("b" + suffix, "hub2", 2, c.pidB);
    // Each round starts with a new settings object, so a PortNo stored by one case cannot lock the
    // next.
    ResetConfigGlobals();
    g_pConfigFile = new CIniFile(CString());
    Settings(c.settings);
    out_.Clear();
    const int r = g_pDevFlow->DEV_OpenDeviceByVIDPID();
    const std::string want = c.opened[0] ? c.opened + suffix : "";
    EXPECT_EQ(want.empty() ? 0 : 1, r);
    EXPECT_EQ(!want.empty(), g_pDevFlow->m_dwDevHandle != 0);
    if (want.empty()) {
      // Devices were found but none was accepted, which has a status of its own, unlike the 41511
      // for no device at all.
      EXPECT_EQ(41714, g_nLastStatus.load());
    } else {
      EXPECT_EQ(Text(want[0] == 'a' ? c.pidA : c.pidB), g_pDevFlow->m_strDevText[0].GetString());
    }
    EXPECT_EQ(c.portNoAfter, g_pConfigFile->GetInt(0, "Tarvolin Config", "PortNo"));
    // Only the case that stores a first port, PortNo=0 under the lock, prints this line.
    EXPECT_EQ(c.portNoAfter == 1 && c.settings[0] != 0 && want[0] == 'a',
              out_.Text().find("Set Value\n") != std::string::npos);
    g_pDevFlow->DEV_CloseDeviceNoReset();
    // The hubs stay; only the devices go, so the next round sees just its own two.
    sim::Topology::Update([](sim::Topology& t) { t.devices.clear(); });
  }
}

TEST_F(DevOpen, AfterTheFirstPortIsTakenADeviceMovedElsewhereIsRefused) {
  Plug("a", "hub1", 1, kListedPid);
  Plug("b", "hub2", 2, kListedPid2);
  // PortNo=0 leaves the port open until the first successful open writes it.
  Settings(L"LockPort=1\r\nPortNo=0\r\n");
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  ASSERT_EQ(1, g_pDevFlow->DEV_OpenDeviceByVIDPID());
  EXPECT_EQ(1, g_pConfigFile->GetInt(0, "Tarvolin Config", "PortNo"));
  g_pDevFlow->DEV_CloseDeviceNoReset();
  // Now a is at port 3 and b at port 2, so no device is left at the stored port 1.
  Move("a", 3);
  g_bCmdLineMode = 1;
  FakeParseArg arg;
  g_pParseArg = &arg;
  EXPECT_EQ(0, g_pDevFlow->DEV_OpenDeviceByVIDPID());
  EXPECT_EQ(41714, g_nLastStatus.load());
  EXPECT_EQ(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(L"Check VID/PID Mismatch!\n", arg.printed);
  // One post comes from the first open and one from the refusal, which carries its status in
  // wParam.
  ASSERT_TRUE(dlg.WaitForPosts(2));
  const auto posts = dlg.PostedMessages();
  EXPECT_EQ(static_cast<UINT>(WM_MP_DEVICEOPENED), posts.front().message);
  EXPECT_EQ(static_cast<UINT>(WM_MP_FAIL), posts.back().message);
  EXPECT_EQ(41714u, posts.back().wParam);
}

TEST_F(DevOpen, TheDeviceInformationIsReadAndPostedWithoutStatus) {
  Plug("a", "hub1", 1, kListedPid);
  FakeMainDlg dlg;
  ScopedMainDlg scope(&dlg);
  ASSERT_EQ(1, g_pDevFlow->MP_OpenDevice(0));
  // An old error is set first, so the 0 below shows that reading the information clears it.
  g_nLastStatus = 41511;
  g_pDevFlow->DEV_GetDeviceInfo();
  EXPECT_EQ(CString(L"USB Audio Connected"), g_pDevFlow->m_strDevInfo);
  EXPECT_EQ(0, g_nLastStatus.load());
  ASSERT_TRUE(dlg.WaitForPosts(1));
  EXPECT_EQ(static_cast<UINT>(WM_MP_DEVICEINFO), dlg.PostedMessages().back().message);
  EXPECT_EQ(0u, dlg.PostedMessages().back().wParam);
}

TEST_F(DevOpen, ThePresenceSurveyOpensEveryDeviceAndKeepsTheLastOpen) {
  Plug("a", "hub1", 1, kListedPid);
  Plug("b", "hub2", 1, kListedPid2);
  // 7 is no flag value, so a result of at most 1 shows that both entries were written.
  g_pDevFlow->m_dwNumeric5[0] = g_pDevFlow->m_dwNumeric5[1] = 7;
  g_pDevFlow->DEV_GetDeviceListExist();
  ASSERT_NE(0u, g_pDevFlow->m_dwDevHandle);
  EXPECT_EQ(ZvCam_GetDevInst(), g_pDevFlow->m_dwDevHandle);
  DWORD port = 0, hub = 0;
  ZvCam_GetHubPort(g_pDevFlow->m_dwDevHandle, &port, &hub);
  // b comes last in the survey, so it is the one left open.
  EXPECT_EQ(Place("b"), std::make_pair(port, hub));
  for (int i : {0, 1}) EXPECT_LE(g_pDevFlow->m_dwNumeric5[i], 1u) << "a flag, cleared first";
  // The survey leaves this status even though a device stays open, so the handle tells whether one
  // is open.
  EXPECT_EQ(41906, g_nLastStatus.load());
  g_pDevFlow->DEV_CloseDeviceNoReset();
}

}  // namespace
