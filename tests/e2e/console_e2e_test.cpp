// The real program in console mode, one process per run, on a fresh bench:
// its console text, Result.txt beside the program, burn_result.txt in the
// current folder and the exit code a production script relies on.
#include "console_fixture.h"
#include "support/block_writer.h"
#include "support/otp_image.h"

#include <sim/chip_otp.h>

namespace {

using namespace tvtest::e2e;

TEST_F(Console, WriteThenVerifyInASecondProcessBothPass) {
  Tool("create");
  const RunResult write = Tarvolin("-f -write demo.qfw");
  EXPECT_EQ(write.code, 0) << write.out;
  ASSERT_EQ(write.out.substr(0, 1), "\n");
  ExpectInOrder(write.out, {"CDevFlow::DEV_OpenDeviceByVIDPID()\n", "Begin to Write fw!\r\n", "Write fw pass!\r\n",
                            Prompt() + "CDevFlow::DEV_CloseDevice()\n"});
  // Lines that end in \r\n on the console end in \r\r\n in the file, and the closing verdict has
  // no line end.
  EXPECT_EQ(ResultTxt(), "Begin to Write fw!\r\r\nWrite fw pass!\r\r\n" + Prompt() + "pass");
  // The built-in configuration has no "LogType": no burn-result line.
  EXPECT_FALSE(fs::exists(cwd_ / "burn_result.txt"));
  const std::string image = ReadBytes(prog_ / "demo.qfw");
  ASSERT_EQ(image.size(), 65536u);
  EXPECT_EQ(Flash(), image);
  EXPECT_TRUE(DeviceTouched());

  // A new process finds the image only through the bench folder, so this also proves that the
  // flash outlives the first run.
  const RunResult verify = Tarvolin("-f -verify demo.qfw");
  EXPECT_EQ(verify.code, 0) << verify.out;
  ExpectInOrder(verify.out, {"Begin to Verify fw!\r\n", "Verify fw pass!\r\n", Prompt() + "CDevFlow::DEV_CloseDevice()\n"});
  // An exact match shows that the second run replaced the first run's Result.txt and did not
  // append to it.
  EXPECT_EQ(ResultTxt(), "Begin to Verify fw!\r\r\nVerify fw pass!\r\r\n" + Prompt() + "pass");
}

TEST_F(Console, VerifyAfterTheFlashChangedFailsWithExitCodeOne) {
  Tool("create");
  // A lower-case .qfw name without -write is accepted too; the upper-case form is among the
  // malformed rows below.
  ASSERT_EQ(Tarvolin("-f demo.qfw").code, 0);
  // The tool changes the flash behind the program's back, so demo.qfw no longer matches it.
  Tool("reset-device dev0");
  const RunResult verify = Tarvolin("-f -verify demo.qfw");
  EXPECT_EQ(verify.code, 1) << verify.out;
  ExpectInOrder(verify.out, {"Begin to Verify fw!\r\n", "Verify fw fail!\r\n", Prompt()});
  EXPECT_EQ(ResultTxt(), "Begin to Verify fw!\r\r\nVerify fw fail!\r\r\n" + Prompt() + "fail");
}

// Every chip family on its own board, with the board's built-in image: the
// write passes and leaves the image where the chip's write cycle puts it (IC
// types 23 and 26 write the bank behind the running code and stay in ROM
// code in console mode); the verify, which reads from address 0, passes where
// the image went there; the erase leaves the flash blank.
TEST_F(Console, EveryChipFamilyIsWrittenVerifiedAndErased) {
  struct Row {
    const char* chip;
    const char* vid;
    const char* pid;
    int image;
    size_t at;  // where the write places the image
  } rows[] = {
      {"VQ1", "4B52", "119F", 3030, 0},       {"VQ2", "2C7D", "1179", 3028, 0x10000},
      {"VQ3", "2C7D", "5E31", 3021, 0},       {"VQ4", "3A41", "1113", 3026, 0},
      {"VQ5", "4B52", "1126", 3027, 0},       {"VQ6", "3A41", "118C", 3029, 0x10000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.chip);
    // Each row needs a bench of its own, or the previous board and its flash would still be there.
    fs::remove_all(bench_);
    Tool("create --empty");
    Tool(std::string("add-device dev0 --at xhci0:2 --chip ") + r.chip + " --vid " + r.vid + " --pid " + r.pid +
         " --rev 0100 --memory spi");
    const fs::path image = BuildRoot() / "resources" / "generated" / "BINARY" / (std::to_string(r.image) + ".bin");
    // From the second row on fw.qfw already exists, and the copy would fail without the overwrite
    // option.
    fs::copy_file(image, prog_ / "fw.qfw", fs::copy_options::overwrite_existing);
    const std::string bytes = ReadBytes(image);

    const RunResult write = Tarvolin("-f -write fw.qfw");
    EXPECT_EQ(write.code, 0) << write.out;
    // For VQ2 the dump is cut to 0x10000 plus the image size, and the comparison then starts at
    // 0x10000, skipping the lower bank.
    EXPECT_EQ(Flash(r.at + bytes.size()).substr(r.at), bytes);
    const RunResult verify = Tarvolin("-f -verify fw.qfw");
    // Verify reads from address 0, so for VQ2 and VQ6 exit code 1 is the expected answer although
    // the write passed.
    EXPECT_EQ(verify.code, r.at == 0 ? 0 : 1) << verify.out;
    const RunResult erase = Tarvolin("-f -erase x");
    EXPECT_EQ(erase.code, 0) << erase.out;
    // The range starts at 0 for every row, so the bank below a displaced image must be blank as
    // well.
    EXPECT_EQ(Flash(r.at + bytes.size()), std::string(r.at + bytes.size(), '\xFF'));
  }
}

TEST_F(Console, DumpSpiWritesTheFirst64KOfTheFlash) {
  Tool("create");
  const fs::path out = root_.Path() / "out.bin";
  const RunResult dump = Tarvolin("-f -dumpspi '" + out.string() + "'");
  EXPECT_EQ(dump.code, 0) << dump.out;
  EXPECT_EQ(ResultTxt(), "Begin to Dump SPI!\r\r\nDump SPI pass!\r\r\n" + Prompt() + "pass");
  const std::string bytes = ReadBytes(out);
  EXPECT_EQ(bytes.size(), 65536u);
  // The program's dump is held against a second reading made by the bench tool.
  EXPECT_EQ(bytes, Flash());
}

TEST_F(Console, EraseLeavesTheFlashBlankAndPasses) {
  Tool("create");
  const RunResult erase = Tarvolin("-f -erase");
  EXPECT_EQ(erase.code, 0) << erase.out;
  ExpectInOrder(erase.out, {"Begin to Erase!\r\n", "Erase pass!\r\n", Prompt()});
  EXPECT_EQ(ResultTxt(), "Begin to Erase!\r\r\nErase pass!\r\r\n" + Prompt() + "pass");
  EXPECT_EQ(Flash(), std::string(65536, '\xFF'));
}

TEST_F(Console, VersionPrintsTheDeviceTextAndIsRecordedAsFail) {
  Tool("create");
  const RunResult version = Tarvolin("-f -version");
  EXPECT_EQ(version.code, 1) << version.out;
  ExpectInOrder(version.out, {"Begin to Get FW Ver!\r\n", "Current FW Version: ", "!\r\n", Prompt()});
  const std::string result = ResultTxt();
  // Only the text around the version is fixed; the version itself may be anything.
  EXPECT_EQ(result.rfind("Begin to Get FW Ver!\r\r\nCurrent FW Version: ", 0), 0u) << result;
  EXPECT_TRUE(result.ends_with("!\r\r\n" + Prompt() + "fail")) << result;
}

TEST_F(Console, DetectPrintsTheOtpUsage) {
  Tool("create");
  const RunResult detect = Tarvolin("-f -detect demo.qfw");
  EXPECT_EQ(detect.code, 0) << detect.out;
  ExpectInOrder(detect.out, {"Begin to Check OTP Status!\r\n", "Used OTP Space: ", "Free OTP Space: ",
                             "Remaining Programmable Times: ", "\r\n", Prompt()});
  EXPECT_TRUE(ResultTxt().ends_with(Prompt() + "pass"));
}

TEST_F(Console, DetectWithAMissingFilePrintsOnlyThePromptAndExitsOne) {
  Tool("create");
  const RunResult detect = Tarvolin("-f -detect missing.qfw");
  EXPECT_EQ(detect.code, 1) << detect.out;
  EXPECT_EQ(detect.out.find("Begin to Check OTP Status!"), std::string::npos) << detect.out;
  EXPECT_EQ(ResultTxt(), Prompt() + "fail");
}

// The dump is the latest code and config blocks as one image, ECC applied:
// a backup the line can write again. A blank OTP has nothing to dump.
TEST_F(Console, DumpOtpWritesTheImageTheOtpHoldsAndABlankOneFails) {
  Tool("create --empty");
  Tool("add-device dev0 --memory otp");
  // In the program's own form, into a folder it makes.
  const fs::path out = root_.Path() / "otp" / "dump.bin";
  const std::string arg = "-f -dumpotp '" + win::WideToAnsi(platform::FromHostPath(out.string())) + "'";
  const RunResult blank = Tarvolin(arg);
  EXPECT_EQ(blank.code, 1) << blank.out;
  EXPECT_EQ(ResultTxt(), "Begin to Dump OTP!\r\r\nDump OTP fail!\r\r\n" + Prompt() + "fail");
  EXPECT_FALSE(fs::exists(out));

  const tvtest::OtpImage im = tvtest::MakeOtpImage(24, 3000, [](tvtest::BlockWriter& w) {
    w.Record(0x7A, tvtest::Fill(40, 0x11)).Record(0x7B, tvtest::Fill(12, 0x22));
  });
  sim::ChipMemory otp(bench_ / "devices" / "dev0" / "otp.bin", 16384, 0x00);
  ASSERT_EQ(otp.Read(0, 16384), std::vector<std::uint8_t>(16384, 0x00)) << "a new OTP reads blank";
  // Retired blocks below the latest ones, and a byte repaired by an ECC entry.
  const WORD old = 100, code = old + 50, config = static_cast<WORD>(code + im.code.size());
  sim::SetOtpVDEntry(otp, 0, 0, old, 0xFF);
  sim::SetOtpVDEntry(otp, 1, old, 50, 0xFF);
  sim::SetOtpBytes(otp, code, {im.code.begin(), im.code.end()});
  sim::SetOtpBytes(otp, config, {im.config.begin(), im.config.end()});
  sim::SetOtpVDEntry(otp, 2, code, static_cast<WORD>(im.code.size()), 0x55);
  sim::SetOtpVDEntry(otp, 3, config, static_cast<WORD>(im.config.size()), 0xAA);
  sim::SetOtpBytes(otp, code + 1000u, {0x00});
  sim::SetOtpECCEntry(otp, 0, static_cast<WORD>(code + 1000), im.code[1000], 'Z');

  const RunResult dump = Tarvolin(arg);
  EXPECT_EQ(dump.code, 0) << dump.out.substr(dump.out.size() - std::min<size_t>(dump.out.size(), 3000));
  EXPECT_EQ(ResultTxt(), "Begin to Dump OTP!\r\r\nDump OTP pass!\r\r\n" + Prompt() + "pass");
  EXPECT_TRUE(ReadBytes(out) == std::string(im.bytes.begin(), im.bytes.end())) << "the image, byte for byte";

  const RunResult detect = Tarvolin("-f -detect demo.qfw");
  EXPECT_EQ(detect.code, 0) << detect.out;
  char used[64];
  std::snprintf(used, sizeof used, "Used OTP Space: %0.2f KB\n", (config + im.config.size()) / 1024.0);
  ExpectInOrder(detect.out, {"Begin to Check OTP Status!\r\n", used, "Remaining Programmable Times: 0."});
}

// An OTP device takes an OTP image as two VD blocks, boots their code, and
// gives the image back; each newer image goes behind the last until the OTP
// is full and the line is asked.
TEST_F(Console, WriteOfAnOtpImageProgramsBootsAndDumpsUntilTheOtpIsFull) {
  Tool("create --empty");
  Tool("add-device dev0 --memory otp");
  const auto imageOf = [](BYTE build) {
    // 3710 bytes: after three downloads less than 5 KB is left.
    return tvtest::MakeOtpImage(21, 3616, [build](tvtest::BlockWriter& w) {
      w.Record(0x7A, tvtest::Fill(40, build)).Record(0x7B, tvtest::Fill(12, 0x22));
    });
  };
  const fs::path file = cwd_ / "otp.qfw";
  const std::string fileArg = "'" + win::WideToAnsi(platform::FromHostPath(file.string())) + "'";
  const auto write = [&](const tvtest::OtpImage& im) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(im.bytes.data()),
                                                static_cast<std::streamsize>(im.bytes.size()));
    return Tarvolin("-f -write " + fileArg);
  };
  const fs::path out = root_.Path() / "dump.bin";
  const std::string dumpArg = "-f -dumpotp '" + win::WideToAnsi(platform::FromHostPath(out.string())) + "'";

  const tvtest::OtpImage first = imageOf(1);
  const RunResult w1 = write(first);
  ASSERT_EQ(w1.code, 0) << w1.out.substr(w1.out.size() - std::min<size_t>(w1.out.size(), 4000));
  EXPECT_EQ(ResultTxt(), "Begin to Write fw!\r\r\nWrite fw pass!\r\r\n" + Prompt() + "pass");

  // The reset at the end booted the code programmed into the OTP.
  EXPECT_EQ(ReadBytes(bench_ / "devices" / "dev0" / "mode.txt"), "otp\n");
  const RunResult version = Tarvolin("-f -version");
  ExpectInOrder(version.out, {"Begin to Get FW Ver!\r\n", "Current FW Version: "});

  ASSERT_EQ(Tarvolin(dumpArg).code, 0);
  EXPECT_TRUE(ReadBytes(out) == std::string(first.bytes.begin(), first.bytes.end())) << "the image back";

  // Newer images go behind; the dump is always the last one.
  int writes = 1;
  for (BYTE build = 2; build < 4; ++build, ++writes) {
    const tvtest::OtpImage next = imageOf(build);
    const RunResult w = write(next);
    ASSERT_EQ(w.code, 0) << int(build) << w.out.substr(w.out.size() - std::min<size_t>(w.out.size(), 4000));
    ASSERT_EQ(Tarvolin(dumpArg).code, 0);
    EXPECT_TRUE(ReadBytes(out) == std::string(next.bytes.begin(), next.bytes.end())) << int(build);
  }
  const RunResult detect = Tarvolin("-f -detect " + fileArg);
  char used[64];
  std::snprintf(used, sizeof used, "Used OTP Space: %0.2f KB\n",
                static_cast<float>(writes * (first.code.size() + first.config.size()) / 1024.0));
  ExpectInOrder(detect.out, {used, "Remaining Programmable Times: 1."});

  // Less than 5 KB left: the console asks, and the default answer is No.
  const RunResult full = write(imageOf(9));
  EXPECT_EQ(full.code, 1);
  EXPECT_NE(full.out.find("OTP Code Size Less than 5K,"), std::string::npos) << full.out.substr(0, 2000);
  ASSERT_EQ(Tarvolin(dumpArg).code, 0);
  const tvtest::OtpImage last = imageOf(3);
  EXPECT_TRUE(ReadBytes(out) == std::string(last.bytes.begin(), last.bytes.end())) << "nothing written";
}

TEST_F(Console, NoDeviceFailsTheRunAndSaysSo) {
  Tool("create --empty");
  // demo.qfw is in the program folder, so it is the empty bench that makes this run fail.
  const RunResult write = Tarvolin("-f -write demo.qfw");
  EXPECT_EQ(write.code, 1) << write.out;
  ExpectInOrder(write.out, {"Get IC Info Fail\n", Prompt(), "CDevFlow::DEV_CloseDevice()\n"});
  // "Get IC Info Fail" and the prompt come after Result.txt is closed.
  const std::string result = ResultTxt();
  EXPECT_TRUE(result.ends_with("fail")) << result;
  EXPECT_EQ(result.find("Get IC Info Fail"), std::string::npos);
}

TEST_F(Console, WithoutArgumentsTheWindowIsNotThereAndTheExitCodeIsOne) {
  Tool("create");
  // The switch is accepted in mixed case. The rounds share one program folder, so a Result.txt
  // left by any of them would fail the check below.
  for (const char* args : {"", "/forcerestart", "/FORCEREStart"}) {
    const RunResult run = Tarvolin(args);
    EXPECT_EQ(run.code, 1) << args;
    EXPECT_NE(run.out.find("operator window is not available"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(prog_ / "Result.txt"));
  }
}

struct MalformedRow {
  const char* args;
  bool failWritten;  // no "-f": Result.txt holds "fail"
};

class ConsoleMalformed : public Console, public ::testing::WithParamInterface<MalformedRow> {};

TEST_P(ConsoleMalformed, TouchesNeitherTheDeviceNorTheFilesItMustNotAndExitsOne) {
  Tool("create");
  // The bench tool gets the same trace path, so whatever it wrote must go before the run under
  // test. Removing a file that does not exist is no error.
  fs::remove(trace_);
  const RunResult run = Tarvolin(GetParam().args);
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_FALSE(DeviceTouched());
  EXPECT_FALSE(fs::exists(cwd_ / "burn_result.txt"));
  if (GetParam().failWritten) {
    // Both streams are captured, so empty output means that nothing went to standard error either.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ResultTxt(), "fail");
  } else {
    EXPECT_EQ(run.out, "----------------: Fail --- Invalid parameter!\r\r\n");
    EXPECT_FALSE(fs::exists(prog_ / "Result.txt"));
  }
}

// The arguments are shell text. The inner quotes in '/forcerestart ' keep the trailing blank
// inside the argument, which is then no longer the switch that the window test uses. In "-x -f
// -write" the -f comes second and still selects the console message instead of the "fail" file.
INSTANTIATE_TEST_SUITE_P(Grammar, ConsoleMalformed,
                         ::testing::Values(MalformedRow{"x", true}, MalformedRow{"-write demo.qfw", true},
                                           MalformedRow{"'/forcerestart '", true}, MalformedRow{"-f", false},
                                           MalformedRow{"-f DEMO.QFW", false}, MalformedRow{"-f firmware.bin", false},
                                           MalformedRow{"-f -writ demo.qfw", false},
                                           MalformedRow{"-x -f -write", false},
                                           MalformedRow{"-f -write demo.qfw -d 2 extra", false}));

}  // namespace

// A device whose code memory is an I2C EEPROM, with an image whose block (at
// the image's start) names it: the block's kind chooses the EEPROM flow also
// where the image is smaller than the chip's "ConfigAddress" (VQ3's 0xF000,
// VQ1's 0xAE00). The write tags and boots it, the verify reads it back, a
// changed byte fails the verify; -erase, which takes no image, runs the SPI
// flash's erase and leaves the EEPROM as it is.
TEST_F(Console, AnEepromDeviceIsWrittenAndVerifiedAndAChangeFailsTheVerify) {
  struct Row {
    const char* chip;
    const char* vid;
    const char* pid;
    const char* memory;
    BYTE kind, icType;
    size_t size;
  } rows[] = {
      {"VQ3", "2C7D", "5E31", "eeprom16", 0x12, 21, 0x8000},
      {"VQ1", "4B52", "119F", "eeprom8", 0x11, 17, 0x1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.memory);
    fs::remove_all(bench_);
    Tool("create --empty");
    Tool(std::string("add-device dev0 --at xhci0:2 --chip ") + r.chip + " --vid " + r.vid + " --pid " + r.pid +
         " --rev 0100 --memory " + r.memory);
    tvtest::Bytes image = tvtest::BlockWriter(r.kind, r.icType).Build();
    for (size_t i = image.size(); i < r.size; ++i) image.push_back(static_cast<BYTE>(i * 7 + 3));
    const std::string bytes(image.begin(), image.end());
    std::ofstream(prog_ / "eep.qfw", std::ios::binary) << bytes;

    const RunResult write = Tarvolin("-f -write eep.qfw");
    EXPECT_EQ(write.code, 0) << write.out;
    EXPECT_EQ(Flash(r.size), bytes);
    const std::string spi = ReadBytes(bench_ / "devices" / "dev0" / "spi.bin");
    EXPECT_EQ(spi, std::string(spi.size(), '\xFF')) << "nothing went to the SPI flash";
    const RunResult verify = Tarvolin("-f -verify eep.qfw");
    EXPECT_EQ(verify.code, 0) << verify.out;

    const RunResult erase = Tarvolin("-f -erase x");
    EXPECT_EQ(erase.code, 0) << erase.out;
    EXPECT_EQ(Flash(r.size), bytes);

    std::fstream(bench_ / "devices" / "dev0" / (std::string(r.memory) + ".bin"),
                 std::ios::binary | std::ios::in | std::ios::out)
        .seekp(0x300)
        .put('\x00');
    const RunResult changed = Tarvolin("-f -verify eep.qfw");
    EXPECT_EQ(changed.code, 1) << changed.out;
    ExpectInOrder(changed.out, {"Begin to Verify fw!\r\n", "Verify fw fail!\r\n"});
  }
}
