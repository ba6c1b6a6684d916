// The VID/PID checks: the built-in list (REV cut off, switched-off lines,
// case and blanks), the list file (only lines with a REV), the firmware's
// VID/PID record.
#include <gtest/gtest.h>

#include <afx/file.h>
#include <platform/msgbox.h>
#include <platform/paths.h>
#include <platform/resources.h>
#include <tv/vendor_constants.h>
#include <win/user.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/FileUtil.h"
#include "config/ICTypeIni.h"
#include "flows/FlashInfo.h"
#include "flows/FlowFactory.h"
#include "flows/VidPidCheck.h"
#include "support/fixtures.h"

namespace {

// Checks the three sources a device's VID/PID can be compared with: the built-in list resource, a
// list file and the firmware's own record. The list tests put their text in place of the resource
// or write it to a temporary file, then ask about single device texts. The two lists ignore case
// and outer blanks but treat REV differently, while the firmware check compares the flow's two
// texts exactly.
class VidPidCheck : public ::testing::Test {
 protected:
  void SetUp() override { DeleteICTypeTables(); }
  void TearDown() override {
    DeleteICTypeTables();
    platform::resources::Reset();
  }
  static void BuiltInList(const std::string& text) {
    // Replaces the list that CheckVidPidBuiltIn reads, until TearDown resets the resources.
    platform::resources::Override(L"ICINI", 3034, {text.begin(), text.end()});
  }
  // A list file in a fresh folder, by its Windows path.
  CString ListFile(const std::string& text) {
    const std::filesystem::path p = dir_.Path() / "VidPidList.ini";
    // Binary mode keeps the line ends as given, and the temporary stream closes at the end of the
    // statement, so the file is complete before it is read.
    std::ofstream(p, std::ios::binary) << text;
    return CString(platform::FromHostPath(p.string()).c_str());
  }
  tvtest::TempDir dir_;
};

struct ListCase {
  const wchar_t* device;
  int want;
};

TEST_F(VidPidCheck, TheBuiltInListMatchesVidAndPidWhateverTheRevision) {
  // The REV is cut from both sides: REV_0001 in the list and REV_0100 on the device both leave
  // VID_1234&PID_00AB. The line with // is skipped, and the REV-only line is cut to nothing, so it
  // must not match an empty device text either.
  BuiltInList("VID_1234&PID_00AB&REV_0001\r\n//VID_1111&PID_2222&REV_0001\r\n\r\n  vid_abcd&pid_0001  \r\nREV_0009\r\n");
  const ListCase cases[] = {
      {L"VID_1234&PID_00AB&REV_0001", 1}, {L"VID_1234&PID_00AB&REV_0100", 1}, {L"vid_1234&pid_00ab&rev_0100", 1},
      {L"VID_1111&PID_2222&REV_0001", 0}, {L"VID_ABCD&PID_0001&REV_0009", 1}, {L"VID_1234&PID_00AC&REV_0001", 0},
      {L"VID_0000&PID_0000&REV_0009", 0},  // a line that is only a REV names no device
      {L"", 0},
  };
  for (const ListCase& c : cases) EXPECT_EQ(c.want, CheckVidPidBuiltIn(c.device)) << c.device;
}

TEST_F(VidPidCheck, TheShippedListHoldsEightDevicesAndNoSwitchedOffOne) {
  int on = 0;
  for (const tv::VidPidRow& r : tv::kBuiltinVidPidList) {
    CString text;
    // The revision is made up, since the built-in check must not depend on it.
    text.Format(L"VID_%04X&PID_%04X&REV_%04X", r.vid, r.pid, 0x9999);
    EXPECT_EQ(r.active ? 1 : 0, CheckVidPidBuiltIn(text)) << text.GetString();
    on += r.active;
  }
  EXPECT_EQ(8, on);
  EXPECT_EQ(62u, std::size(tv::kBuiltinVidPidList));
}

TEST_F(VidPidCheck, TheListFileMatchesOnlyThroughLinesWithTheirRevision) {
  // The second line has no REV and so matches nothing, not even its own VID and PID. For the
  // others the revision must agree: REV_0001 in the file refuses REV_0100.
  const CString path = ListFile("VID_1234&PID_00AB&REV_0001\r\nVID_5678&PID_0002\r\n  vid_abcd&pid_0001&rev_0002 \r\n\r\n");
  const ListCase cases[] = {
      {L"VID_1234&PID_00AB&REV_0001", 1}, {L"VID_1234&PID_00AB&REV_0100", 0}, {L"VID_5678&PID_0002&REV_0001", 0},
      {L"VID_ABCD&PID_0001&REV_0002", 1}, {L"vid_abcd&pid_0001&rev_0002", 1}, {L"VID_9999&PID_0001&REV_0002", 0},
  };
  platform::msgbox::Script boxes;
  for (const ListCase& c : cases) EXPECT_EQ(c.want, CheckVidPidFileAt(path, c.device)) << c.device;
  // A device that is merely not listed gives 0 without a message box.
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(VidPidCheck, AMissingOrUnreadableListFileSaysSoOnceAndListsNothing) {
  CString dir;
  GetModuleDir(dir);
  platform::msgbox::Script boxes;
  boxes.Answer(IDOK);
  // Without a path, the list is looked for in the module's folder, where the test puts none.
  EXPECT_EQ(0, CheckVidPidFile(L"VID_1234&PID_00AB&REV_0001"));
  ASSERT_EQ(1u, boxes.Shown().size());
  EXPECT_EQ(std::wstring((dir + L"VidPidList.ini does not exist").GetString()), boxes.Shown()[0].text);

  // A folder exists under its path but cannot be opened as a file, so it leads to the second
  // message instead of the first.
  std::filesystem::create_directory(dir_.Path() / "folder");
  const CString folder(platform::FromHostPath((dir_.Path() / "folder").string()).c_str());
  boxes.Answer(IDOK);
  EXPECT_EQ(0, CheckVidPidFileAt(folder, L"VID_1234&PID_00AB&REV_0001"));
  ASSERT_EQ(2u, boxes.Shown().size());
  EXPECT_EQ(std::wstring((L"Fail to open file " + folder).GetString()), boxes.Shown()[1].text);
}

TEST_F(VidPidCheck, TheFirmwareCheckComparesTheVidPidTextsExactly) {
  CSPIFlashInfo_USB flow;
  g_pDevFlow = &flow;
  struct {
    const wchar_t *device, *firmware;
    // Unlike in the lists, case counts here: 00AB and 00ab differ, and an empty firmware text does
    // not match.
    int want;
  } cases[] = {{L"VID_1234&PID_00AB", L"VID_1234&PID_00AB", 1},
               {L"VID_1234&PID_00AB", L"VID_1234&PID_00ab", 0},
               {L"VID_1234&PID_00AB", L"", 0}};
  for (const auto& c : cases) {
    flow.m_strDevVidPid = c.device;
    flow.m_strFwVidPid = c.firmware;
    EXPECT_EQ(c.want, CheckVidPidFirmware()) << c.firmware;
  }
  // The flow is a local object, so the global pointer is cleared before it goes. Without a flow
  // the check answers 0.
  g_pDevFlow = nullptr;
  EXPECT_EQ(0, CheckVidPidFirmware());
}

}  // namespace
