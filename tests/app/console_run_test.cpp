// A whole console run inside the test process, on a fresh bench, with the
// built-in configuration replaced: the burn_result.txt line of a pass and of
// a failure, the bytes of Result.txt, and an image whose memory type has no
// flow class.
#include <gtest/gtest.h>

#include <platform/clock.h>
#include <platform/msgbox.h>
#include <platform/resources.h>
#include <win/console.h>
#include <win/resources.h>
#include <win/user.h>

#include <functional>
#include <regex>
#include <string>

#include "app/GlobalObjects.h"
#include "app/ParseArg.h"
#include "app_test_util.h"
#include "config/MemoryType.h"
#include "config/Settings.h"
#include "device/ZvCamApi.h"
#include "flows/DevFlow.h"
#include "flows/FlowFactory.h"
#include "flows/FlowStatus.h"
#include "flows/SpiFlash.h"
#include "flows/TraceLog.h"
#include "support/fixtures.h"

#include <sim/chip_model.h>

namespace {

constexpr size_t kMemoryKindAt = 0xF000;   // its configuration block's first byte


class ConsoleRun : public ::testing::Test {
 protected:
  virtual std::string ConfigText() const { return "[Tarvolin Config]\r\nCheckVIDPID_INI=1\r\nLogType=1\r\n"; }
  void SetUp() override {
    sim::InstallChipModel();
    ASSERT_TRUE(apptest::StartWithConfig(ConfigText()));
    image_ = apptest::BuiltinImage();
    ASSERT_EQ(image_.size(), 65536u);
  }
  void TearDown() override {
    DeleteGlobalObjects();
    ZvCam_Uninit();
    CloseTraceLog();
    delete g_pConfigFile;
    g_pConfigFile = nullptr;
    g_bCmdLineMode = 0;
    g_nMemoryType = 0;
    g_nCustomizeUI = 0;
    platform::resources::Reset();
  }

  // The start-up's command-line branch, with Result.txt in the test's folder.
  int Run(const std::string& args) {
    CParseArg& arg = *GetParseArg();
    win::console::Capture out;
    EXPECT_EQ(arg.Parse_Arg(CString(L"T.exe ") + win::AnsiToWide(args).c_str()), 1);
    // Set after Parse_Arg, so parsing cannot replace it.
    arg.m_strResultDir = apptest::WinPath(dir_.Path()).c_str();
    g_bCmdLineMode = 1;
    arg.AttachParentConsole();
    arg.PrintMessage(CString(L"\n"));
    // The command runs only when the chip information could be read; CloseDevice follows in either
    // case.
    if (arg.GetICInfo()) arg.Excute_Arg();
    arg.CloseDevice();
    out_ = out.Text();
    // 1 stands for a pass and 0 for a failure.
    return arg.GetVerdict();
  }
  // Writes the file into the test's folder and returns its Windows path in the form the command
  // line takes.
  std::string File(const std::string& name, const std::string& bytes) {
    apptest::WriteBytes(dir_.Path() / name, bytes);
    return win::WideToAnsi(apptest::WinPath(dir_.Path() / name));
  }
  std::string Prompt() { return win::WideToAnsi(apptest::WinPath(dir_.Path())) + ">"; }
  // Builds the expected serial column: the number and its comma, padded to 27 characters. It reads
  // the current flow object, so it can only be called after a run that created one.
  std::string SnField() {
    CString field;
    field.Format(L"%-27s", (g_pDevFlow->m_strSN + L",").GetString());
    return win::WideToAnsi(field.GetString());
  }

  tvtest::FreshBench bench_;
  // Declared before cwd_, which is initialised from it and must be destroyed before it.
  tvtest::TempDir dir_;
  apptest::CurrentFolder cwd_{dir_.Path()};
  platform::ScopedClockScale fast_{100};
  std::string image_;
  std::string out_;
};

const std::string kHeaders =
    "Update date       Update Time       Serial number              Result   ErrCode\r\r\n"
    "================  ================  =========================  =======  =======\r\r\n";
// Matches exactly 36 characters: 11 for the date and comma plus 7 spaces, then 9 for the time and
// comma plus 9 spaces. The clock's values are not predictable here, so only their shape is
// checked.
const std::regex kTimeColumns(R"(\d{4}-\d{2}-\d{2},       \d{2}:\d{2}:\d{2},         )");

TEST_F(ConsoleRun, APassingWriteLogsPassWithStatusZeroAndResultTxtHoldsTheTexts) {
  EXPECT_EQ(Run("-f -write " + File("fw.qfw", image_)), 1) << out_;
  EXPECT_EQ(apptest::ReadBytes(dir_.Path() / "Result.txt"),
            "Begin to Write fw!\r\r\nWrite fw pass!\r\r\n" + Prompt() + "pass");
  const std::string burn = apptest::ReadBytes(dir_.Path() / "burn_result.txt");
  ASSERT_EQ(burn.substr(0, kHeaders.size()), kHeaders);
  const std::string line = burn.substr(kHeaders.size());
  // Keeps the substr calls below within the line; a start past the end would throw.
  ASSERT_GE(line.size(), 36u);
  EXPECT_TRUE(std::regex_match(line.substr(0, 36), kTimeColumns)) << line;
  EXPECT_EQ(line.substr(36), SnField() + "Pass,    0:\r\r\n");
}

TEST_F(ConsoleRun, AFailingVerifyLogsFailWithItsStatusAndASecondLineHasNoHeader) {
  // Puts the unchanged image on the device, so that the verify below has something to differ from.
  ASSERT_EQ(Run("-f " + File("fw.qfw", image_)), 1) << out_;
  std::string other = image_;
  // XOR with a non-zero value changes the byte whatever it was, so exactly one byte of the image
  // differs.
  other[0x100] = static_cast<char>(other[0x100] ^ 0x5A);
  EXPECT_EQ(Run("-f -verify " + File("other.qfw", other)), 0) << out_;
  const INT32 status = g_nLastStatus.load();
  EXPECT_NE(status, 0);
  const std::string burn = apptest::ReadBytes(dir_.Path() / "burn_result.txt");
  ASSERT_EQ(burn.substr(0, kHeaders.size()), kHeaders);
  EXPECT_EQ(burn.find("Update date", kHeaders.size()), std::string::npos);
  // Skips the first line's three end bytes, 0D 0D 0A, to reach the start of the second line. The
  // 36 added below then passes its date and time columns.
  const size_t second = burn.find("\r\r\n", kHeaders.size()) + 3;
  EXPECT_EQ(burn.substr(second + 36), SnField() + "Fail,    " + std::to_string(status) + ":\r\r\n");
  // Only the texts of the second run are expected: Result.txt starts anew with each run, while
  // burn_result.txt grows.
  EXPECT_EQ(apptest::ReadBytes(dir_.Path() / "Result.txt"),
            "Begin to Verify fw!\r\r\nVerify fw fail!\r\r\n" + Prompt() + "fail");
}

TEST_F(ConsoleRun, AnImageForMemoryWithoutAFlowFailsCleanlyAndClosesTheDevice) {
  std::string mtp = image_;
  // Changes only the memory kind in the configuration block; the rest stays a valid built-in
  // image.
  mtp[kMemoryKindAt] = 0x40;
  EXPECT_EQ(Run("-f -write " + File("mtp.qfw", mtp)), 0) << out_;
  EXPECT_EQ(g_pDevFlow, nullptr);
  EXPECT_EQ(g_nLastStatus.load(), kStatusNotSupport);
  EXPECT_EQ(apptest::ReadBytes(dir_.Path() / "Result.txt"), "fail");
  // The close message right after the failure shows that the device is closed even though the
  // command was not run.
  EXPECT_NE(out_.find("Get IC Info Fail\n" + Prompt() + "CDevFlow::DEV_CloseDevice()\n"), std::string::npos) << out_;
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "burn_result.txt"));
  // Closed: the next open finds the device free again.
  EXPECT_NE(ZvCam_SelectDevice(0), 0u);
}

// With "LogType" set, a burn_result.txt that cannot take the line fails the
// run as Result.txt would: the box for a failed open stays, one line says the
// verdict is lost, and Result.txt says fail although the write passed.
TEST_F(ConsoleRun, ABurnResultThatCannotTakeTheLineFailsTheRun) {
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    size_t boxes;  // a failed open shows "Can't Open burn_result.txt"
  } cases[] = {
      {"a folder in its place", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }, 1},
      {"a full file system", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/full", p); }, 0},
  };
  const std::string image = File("fw.qfw", image_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.boxes == 0 && !std::filesystem::exists("/dev/full")) continue;
    std::filesystem::remove_all(dir_.Path() / "burn_result.txt");
    c.make(dir_.Path() / "burn_result.txt");
    platform::msgbox::Script boxes;
    boxes.Answer(IDOK);
    EXPECT_EQ(Run("-f -write " + image), 0) << out_;
    EXPECT_EQ(boxes.Shown().size(), c.boxes);
    EXPECT_NE(out_.find("Write fw pass!\r\n" + Prompt() + "\nCan't write burn_result.txt: the verdict is not recorded, the run fails\n"),
              std::string::npos)
        << out_;
    EXPECT_EQ(apptest::ReadBytes(dir_.Path() / "Result.txt"),
              "Begin to Write fw!\r\r\nWrite fw pass!\r\r\n" + Prompt() + "fail");
  }
  std::filesystem::remove_all(dir_.Path() / "burn_result.txt");
}

// Opens by index: the bench has one device, at index 0.
class ConsoleRunByIndex : public ConsoleRun, public ::testing::WithParamInterface<std::pair<const char*, int>> {
 protected:
  std::string ConfigText() const override { return "[Tarvolin Config]\r\nCheckVIDPID_INI=0\r\n"; }
};

// The verdict is checked twice, as the return value of the run and as the last word of Result.txt.
TEST_P(ConsoleRunByIndex, TriesThreeIndexesFromTheGivenOneNeverBeforeTheListOrWrapped) {
  const int verdict = Run(std::string("-f -erase x -d ") + GetParam().first);
  EXPECT_EQ(verdict, GetParam().second) << out_;
  const std::string result = apptest::ReadBytes(dir_.Path() / "Result.txt");
  EXPECT_TRUE(result.ends_with(GetParam().second ? "pass" : "fail")) << result;
}

// With the only device at index 0, "0" finds it at once and "-2" on the third try, after -2 and
// -1. "1" starts past it, and "-5" stops at -3. The largest int must not wrap round to a match,
// and the last value does not fit in 32 bits at all.
INSTANTIATE_TEST_SUITE_P(Indexes, ConsoleRunByIndex,
                         ::testing::Values(std::pair{"0", 1}, std::pair{"-2", 1}, std::pair{"1", 0},
                                           std::pair{"-5", 0}, std::pair{"2147483647", 0},
                                           std::pair{"-2147483648", 0}, std::pair{"99999999999", 0}));

}  // namespace

namespace {

class ConsoleRunHubMode : public ConsoleRun {
 protected:
  void SetUp() override {
    ConsoleRun::SetUp();
    g_nLibMode = 1;
  }
  void TearDown() override {
    g_nLibMode = 0;
    ConsoleRun::TearDown();
  }
};

// In hub-inventory mode no device is ever selected, so a console write
// finds none to open and says so.
TEST_F(ConsoleRunHubMode, AWriteOpensNoDeviceAndFailsClearly) {
  EXPECT_EQ(Run("-f -write " + File("fw.qfw", image_)), 0) << out_;
  EXPECT_EQ(apptest::ReadBytes(dir_.Path() / "Result.txt"), "Check VID/PID Mismatch!\r\nfail");
}

}  // namespace
