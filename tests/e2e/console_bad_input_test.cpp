// The console mode given what a production line must not be misled by: a
// corrupt image, an image too large for the device, result files that cannot
// be written, paths in their Linux form. Each run fails in a way the line
// sees (exit code, Result.txt, one line saying why) and leaves the device
// as it was.
#include <pwd.h>
#include <unistd.h>

#include <functional>

#include "console_fixture.h"

namespace {

using namespace tvtest::e2e;

class ConsoleBadInput : public Console {
 protected:
  // The bench's device holding the demo image, as a line's device would.
  void SetUpWrittenDevice() {
    Tool("create");
    demo_ = ReadBytes(prog_ / "demo.qfw");
    ASSERT_EQ(Tarvolin("-f -write demo.qfw").code, 0);
    ASSERT_EQ(Flash(), demo_);
  }
  void WriteImage(const std::string& name, const std::string& bytes) const {
    std::ofstream(prog_ / name, std::ios::binary) << bytes;
  }
  std::string demo_;
};

TEST_F(ConsoleBadInput, ACorruptConfigurationBlockIsRefusedBeforeAnythingIsErased) {
  SetUpWrittenDevice();
  constexpr size_t kBlock = 0xF000;
  std::string zeroLength = demo_, oneLength = demo_, count255 = demo_;
  zeroLength[kBlock + 6] = 0;  // the first record's length
  oneLength[kBlock + 6] = 1;
  count255[kBlock + 5] = '\xFF';
  const struct {
    const char* name;
    std::string image;
  } cases[] = {
      {"cut inside the block", demo_.substr(0, kBlock + 0x10)},
      {"record of length 0", zeroLength},
      {"record of length 1", oneLength},
      {"count 255", count255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteImage("bad.qfw", c.image);
    for (const char* op : {"-write", "-verify"}) {
      SCOPED_TRACE(op);
      const RunResult run = Tarvolin(std::string("-f ") + op + " bad.qfw");
      EXPECT_EQ(run.code, 1) << run.out;
      ExpectInOrder(run.out, {"Config file corrupted", "Parse FW File Fail!\n", "Get IC Info Fail\n"});
      EXPECT_TRUE(ResultTxt().ends_with("fail")) << ResultTxt();
    }
    EXPECT_EQ(Flash(), demo_);
  }
}

// A Linux absolute path is taken as the Windows path of the root drive; a
// relative name stays relative to the program folder, as on Windows.
TEST_F(ConsoleBadInput, AbsoluteLinuxPathsAndRelativeNamesReachTheirFiles) {
  SetUpWrittenDevice();
  const fs::path elsewhere = root_.Path() / "fw";
  fs::create_directories(elsewhere);
  fs::copy_file(prog_ / "demo.qfw", elsewhere / "demo.qfw");
  fs::create_directories(prog_ / "sub");
  fs::copy_file(prog_ / "demo.qfw", prog_ / "sub" / "demo.qfw");
  for (const std::string& args : {"-f -write '" + (elsewhere / "demo.qfw").string() + "'",
                                  "-f '" + (elsewhere / "demo.qfw").string() + "'",
                                  "-f -verify '" + (elsewhere / "demo.qfw").string() + "'",
                                  std::string("-f -verify sub/demo.qfw")}) {
    const RunResult run = Tarvolin(args);
    EXPECT_EQ(run.code, 0) << args << "\n" << run.out;
    EXPECT_TRUE(ResultTxt().ends_with("pass")) << args;
  }
  // A dump into a folder not there yet: the folders are made, as for a drive path.
  const fs::path out = root_.Path() / "dumps" / "new" / "spi.bin";
  const RunResult dump = Tarvolin("-f -dumpspi '" + out.string() + "'");
  EXPECT_EQ(dump.code, 0) << dump.out;
  EXPECT_EQ(ReadBytes(out), Flash());
}

// A program path longer than Windows' MAX_PATH would be cut to another
// folder: the run ends at once, with no Result.txt anywhere.
TEST_F(ConsoleBadInput, AProgramFolderLongerThan259CharactersFailsAndWritesNoResultFile) {
  Tool("create");
  const fs::path built = prog_;
  prog_ = root_.Path() / std::string(120, 'd') / std::string(120, 'e') / "prog";
  fs::create_directories(prog_);
  fs::copy_file(built / "tarvolin", prog_ / "tarvolin");
  fs::copy_file(built / "demo.qfw", prog_ / "demo.qfw");
  ASSERT_GT(platform::FromHostPath((prog_ / "tarvolin").string()).size(), 259u);
  for (const char* args : {"-f -write demo.qfw", "x"}) {
    SCOPED_TRACE(args);
    const RunResult run = Tarvolin(args);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_EQ(run.out, "----------------: Fail --- The program folder is longer than 259 characters!\r\r\n");
    for (const auto& entry : fs::recursive_directory_iterator(root_.Path()))
      EXPECT_NE(entry.path().filename(), "Result.txt") << entry.path();
    EXPECT_FALSE(DeviceTouched());
  }
}

// Result.txt that cannot be written, in ways that hold for root too: a
// folder in its place (the open fails), a full file system (the writes fail).
// The run fails, says so in one line, and the exit code agrees.
TEST_F(ConsoleBadInput, AResultTxtThatCannotBeWrittenFailsTheRunInOneLine) {
  SetUpWrittenDevice();
  const std::string line = "Can't write " + win::WideToAnsi(platform::FromHostPath((prog_ / "Result.txt").string())) +
                           ": the verdict is not recorded, the run fails\n";
  const struct {
    const char* name;
    bool needsDevFull;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder named Result.txt", false, [](const fs::path& p) { fs::create_directory(p); }},
      {"a full file system", true, [](const fs::path& p) { fs::create_symlink("/dev/full", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsDevFull && !fs::exists("/dev/full")) continue;
    fs::remove_all(prog_ / "Result.txt");
    c.make(prog_ / "Result.txt");
    for (const char* args : {"-f -write demo.qfw", "-f -write missing.qfw", "x"}) {
      SCOPED_TRACE(args);
      const RunResult run = Tarvolin(args);
      EXPECT_EQ(run.code, 1) << run.out;
      EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
    }
  }
  fs::remove_all(prog_ / "Result.txt");
}

// A stale Result.txt that this run may not replace keeps an earlier device's
// verdict: the exit code and the line say this run's is not recorded, both
// ways. Permissions do not stop root: the runs are an unprivileged user's.
TEST_F(ConsoleBadInput, AStaleVerdictThatCannotBeReplacedIsNeverThisRunsPass) {
  if (geteuid() == 0 && (std::system("command -v setpriv >/dev/null 2>&1") != 0 || !getpwnam("nobody")))
    GTEST_SKIP() << "no unprivileged user to run as";
  SetUpWrittenDevice();
  const std::string as = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
  if (geteuid() == 0) {
    // The unprivileged user needs the bench, the trace and the program.
    for (const auto& entry : fs::recursive_directory_iterator(root_.Path()))
      fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(root_.Path(), fs::perms::all, fs::perm_options::add);
  }
  const struct {
    const char* stale;
    const char* args;
  } cases[] = {{"pass", "-f -verify missing.qfw"}, {"fail", "-f -verify demo.qfw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stale);
    fs::remove(prog_ / "Result.txt");
    std::ofstream(prog_ / "Result.txt") << c.stale;
    fs::permissions(prog_ / "Result.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const RunResult run = Exec(as + "'" + (prog_ / "tarvolin").string() + "' " + c.args);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_NE(run.out.find("Can't write "), std::string::npos) << run.out;
    EXPECT_EQ(ResultTxt(), c.stale);
  }
}

// An image longer than the device's flash (1 MB here) is refused before the
// device leaves its code: not reset, not erased.
TEST_F(ConsoleBadInput, AnImageLongerThanTheFlashLeavesTheDeviceAsItWas) {
  SetUpWrittenDevice();
  const std::string mode = ReadBytes(bench_ / "devices" / "dev0" / "mode.txt");
  for (size_t len : {size_t{1} << 20 | 1, size_t{16} << 20}) {
    SCOPED_TRACE(len);
    std::string image = demo_;
    image.resize(len, '\xFF');
    WriteImage("big.qfw", image);
    const RunResult run = Tarvolin("-f -write big.qfw");
    EXPECT_EQ(run.code, 1) << run.out;
    ExpectInOrder(run.out, {"Begin to Write fw!\r\n", "----------------: Code Exceed Max Length\r\n", "Write fw fail!\r\n"});
    EXPECT_TRUE(ResultTxt().ends_with("fail"));
    EXPECT_EQ(Flash(), demo_);
    EXPECT_EQ(ReadBytes(bench_ / "devices" / "dev0" / "mode.txt"), mode);
  }
}

// An image whose block names OTP or MTP memory, written to the bench's
// SPI-flash device, fails with the reason line the other refusals print; one
// that names an EEPROM goes to the device's EEPROM (every bench device has
// both), tagged at address 1. The flash stays as it was.
TEST_F(ConsoleBadInput, AnImageForAnotherMemoryFailsWithItsReasonOrGoesToIt) {
  SetUpWrittenDevice();
  for (const char kind : {'\x60', '\x11', '\x12', '\x40'}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::string image = demo_;
    image[0xF000] = kind;
    WriteImage("other.qfw", image);
    const RunResult run = Tarvolin("-f -write other.qfw");
    if (kind == '\x11' || kind == '\x12') {
      EXPECT_EQ(run.code, 0) << run.out;
      const std::string eeprom = ReadBytes(bench_ / "devices" / "dev0" / (kind == '\x11' ? "eeprom8.bin" : "eeprom16.bin"));
      ASSERT_EQ(eeprom.size(), image.size());
      EXPECT_EQ(eeprom[1], '\xA5');
      EXPECT_EQ(eeprom.substr(2), image.substr(2));
    } else {
      EXPECT_EQ(run.code, 1) << run.out;
      // A memory without a flow fails the fit; one with a flow fails its write
      // (the OTP flow's parse finds no OTP block where this image has one).
      const char* reason = kind == '\x60' ? "----------------: Parse FW File Fail!\r\n" : "----------------: Not Support!\r\n";
      ExpectInOrder(run.out, {reason, kind == '\x40' ? "Get IC Info Fail\n" : "Write fw fail!\r\n"});
    }
    EXPECT_EQ(Flash(), demo_);
  }
}

}  // namespace
