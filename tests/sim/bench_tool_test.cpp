// tarvolin-bench works on the same machine as this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fixtures.h"

#include <sim/bench.h>
#include <sim/chip_faults.h>
#include <sim/chip_model.h>
#include <sim/chip_reset.h>
#include <platform/clock.h>
#include <sim/scheduler.h>
#include <sim/usb_topology.h>

namespace {

// Runs the bench tool as a separate process on a temporary bench and checks that its changes and
// this process's own view agree. Tool finds the program, and the BenchTool fixture skips its tests
// when it is not there. Tests create a bench through Run, then point this process at the same
// folder with Bench::Use, look at or change the state, and go back to the previous bench. The last
// test needs no tool: it takes fault plans to text and back.
std::filesystem::path Tool() {
  const char* dir = std::getenv("TV_TEST_BINARY_DIR");
  // An empty variable counts as unset; the fallback is the parent of the folder that holds the
  // test binaries.
  const auto base = dir && *dir ? std::filesystem::path(dir) : tvtest::TestBinaryDir().parent_path();
  return base / "app" / "tarvolin-bench";
}

class BenchTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Tool())) GTEST_SKIP() << "tarvolin-bench is not built";
  }
  // Runs the tool on this test's bench; returns its exit code and output.
  int Run(const std::string& args, std::string* output = nullptr) {
    const auto out = dir_.Path() / "out.txt";
    // The variable set before the command reaches only that child process. The paths are quoted as
    // single words, while args is left bare so that the shell splits it, which is why callers
    // quote paths inside it themselves.
    const std::string cmd = "ZEL_BENCH='" + bench_.string() + "' '" + Tool().string() + "' " + args + " >'" +
                            out.string() + "' 2>&1";
    // Returns once the tool has ended, so the output file is complete when it is read. Each run
    // overwrites the output of the one before.
    const int rc = std::system(cmd.c_str());
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    if (output) *output = ss.str();
    // The result of system is a wait status, not an exit code; a tool ended by a signal gives -1,
    // which no expected code matches.
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  tvtest::TempDir dir_;
  // Depends on dir_, so it must stay declared after it. Only the path is made here; the folder
  // appears when a test runs "create".
  std::filesystem::path bench_ = dir_.Path() / "bench";
};

TEST_F(BenchTool, HelpListsTheCommands) {
  std::string out;
  EXPECT_EQ(Run("--help", &out), 0);
  for (const char* word : {"create", "add-device", "add-hub", "list", "plug", "unplug", "dump", "reset-device"})
    EXPECT_NE(out.find(word), std::string::npos) << word;
  // Exit code 2 is what the tests here expect for a command the tool refuses, as with a name
  // already taken or an unknown device.
  EXPECT_EQ(Run("frobnicate"), 2);
}

TEST_F(BenchTool, ABenchItCreatesIsTheMachineAnotherProcessSees) {
  ASSERT_EQ(Run("create --empty"), 0);
  EXPECT_EQ(Run("create"), 2) << "a bench is created once";
  ASSERT_EQ(Run("add-hub hub1 --at xhci0:2"), 0);
  ASSERT_EQ(Run("add-device spk --at hub1:4 --pid 5E40 --memsize 4096 --serial S1"), 0);
  EXPECT_EQ(Run("add-device spk"), 2) << "names are unique";
  EXPECT_EQ(Run("add-device x --at nowhere:1"), 2);
  ASSERT_EQ(Run("add-device eep --at hub1:3 --memory eeprom8"), 0);

  const auto previous = sim::Bench::Current().Folder();
  // Moves this whole process to the tool's bench, so the topology loaded next is what the other
  // process wrote.
  sim::Bench::Use(bench_);
  const sim::Topology t = sim::Topology::Load();
  ASSERT_NE(t.FindDevice("spk"), nullptr);
  EXPECT_EQ(t.FindDevice("spk")->parent, "hub1");
  // The tool reads --pid as hexadecimal without a prefix, while --memsize 4096 is decimal.
  EXPECT_EQ(t.FindDevice("spk")->pid, 0x5E40);
  EXPECT_EQ(t.FindDevice("spk")->memorySize, 4096u);
  ASSERT_NE(t.FindDevice("eep"), nullptr);
  EXPECT_EQ(t.FindDevice("eep")->memorySize, sim::PersonalityFor("default").eeprom8Size) << "the kind's own size";
  EXPECT_TRUE(t.FindDevice("spk")->plugged);
  // The change now goes the other way: this process unplugs the device, and the tool's "list" must
  // report it.
  sim::SetPlugged("spk", false);
  sim::Bench::Use(previous);

  std::string out;
  ASSERT_EQ(Run("list", &out), 0);
  EXPECT_NE(out.find("device spk at hub1:4"), std::string::npos) << out;
  EXPECT_NE(out.find("unplugged"), std::string::npos) << out;
  ASSERT_EQ(Run("plug spk"), 0);
  ASSERT_EQ(Run("list", &out), 0);
  EXPECT_NE(out.find("USB\\VID_"), std::string::npos) << out;

  const auto dump = dir_.Path() / "spk.bin";
  ASSERT_EQ(Run("dump spk '" + dump.string() + "'"), 0);
  EXPECT_EQ(std::filesystem::file_size(dump), 4096u);
  const auto mode = bench_ / "devices" / "spk" / "mode.txt";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // tool runs.
  std::ofstream(mode) << "code\n";  // a run booted the code in its memory
  EXPECT_EQ(Run("reset-device spk"), 0);
  EXPECT_FALSE(std::filesystem::exists(mode)) << "back to its shipped code";
  EXPECT_EQ(Run("dump nobody x"), 2);
}

TEST_F(BenchTool, InitialFirmwareIsTheFactoryState) {
  const auto fw = dir_.Path() / "fw.bin";
  std::ofstream(fw, std::ios::binary) << "FIRMWARE";
  ASSERT_EQ(Run("create --empty"), 0);
  ASSERT_EQ(Run("add-device d --memsize 16 --firmware '" + fw.string() + "'"), 0);
  const auto dump = dir_.Path() / "d.bin";
  ASSERT_EQ(Run("dump d '" + dump.string() + "'"), 0);
  std::ifstream in(dump, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Eight bytes of firmware in a memory of 16 leave the other eight at 0xFF, the erased state.
  EXPECT_EQ(bytes, std::string("FIRMWARE") + std::string(8, '\xFF'));
}

// A person's unplug or plug while the device is away for a reset is what the
// bench then shows: the reset's arrival does not undo it.
TEST_F(BenchTool, APlugChangeDuringAResetsAbsenceHolds) {
  for (const char* change : {"unplug", "plug"}) {
    SCOPED_TRACE(change);
    // The second pass needs an empty place, because "create" refuses a bench that exists.
    std::filesystem::remove_all(bench_);
    ASSERT_EQ(Run("create"), 0);
    const auto previous = sim::Bench::Current().Folder();
    sim::Bench::Use(bench_);
    platform::ScopedClockScale fast(100);
    sim::ResetKnobs knobs;
    knobs.backMs = 60000;  // 0.6 s of real time: long enough for the tool to run
    sim::ChipResets::Set("dev0", knobs);
    sim::ChipResets::Start("dev0", 8, 0, true);
    // Waits for the departure for at most 200 * 100 ms of scaled time, 20 s, which is well inside
    // the 60 s absence, so the loop cannot run on into the return.
    for (int i = 0; i < 200 && sim::Topology::Load().FindDevice("dev0")->plugged; ++i) platform::Clock::SleepMs(100);
    ASSERT_FALSE(sim::Topology::Load().FindDevice("dev0")->plugged) << "left for the reset";
    ASSERT_EQ(Run(std::string(change) + " dev0"), 0);
    // Read after the tool's change, so an arrival caused by "plug" itself is already in the count
    // and only a later one would raise it.
    const std::uint32_t arrivals = sim::Topology::Load().FindDevice("dev0")->arrivals;
    // 70 s of scaled time is about 0.7 s of real time. The loop after it lets the scheduler finish
    // what is still pending before the state is judged.
    platform::Clock::SleepMs(knobs.backMs + 10000);  // past the reset's arrival
    while (sim::Scheduler::Get().Pending()) platform::Clock::SleepMs(1000);
    const sim::Topology t = sim::Topology::Load();
    EXPECT_EQ(t.FindDevice("dev0")->plugged, std::string(change) == "plug");
    EXPECT_EQ(t.FindDevice("dev0")->arrivals, arrivals) << "no arrival of the reset's own";
    sim::ChipResets::Clear("dev0");
    sim::Bench::Use(previous);
  }
}

// A plan the tool leaves is armed by the next process at its first request,
// and only once.
TEST_F(BenchTool, FaultPlanIsTakenByTheNextProcess) {
  ASSERT_EQ(Run("create"), 0);
  // Both accepted commands add to the device's one plan file, hence the two faults pending after
  // loading.
  ASSERT_EQ(Run("fault dev0 --skip 7 --effect unplug --back-ms 20"), 0);
  ASSERT_EQ(Run("fault dev0 --request data-in --address 0x1000 --effect error --error 121"), 0);
  // Each line breaks one rule: an unknown effect, an unknown option, a count of zero, a status
  // above 255, an unknown device, a negative skip. The count of two below also shows that none of
  // them left a fault behind.
  for (const char* bad : {"fault dev0 --effect melt", "fault dev0 --colour red", "fault dev0 --count 0",
                          "fault dev0 --status 256", "fault nobody", "fault dev0 --skip -1"})
    EXPECT_EQ(Run(bad), 2) << bad;
  const auto plan = bench_ / "devices" / "dev0" / "faults.txt";
  ASSERT_TRUE(std::filesystem::exists(plan));

  const auto previous = sim::Bench::Current().Folder();
  sim::Bench::Use(bench_);
  sim::ChipFaults::LoadPlans();
  EXPECT_EQ(sim::ChipFaults::Pending("dev0"), 2u);
  EXPECT_FALSE(std::filesystem::exists(plan)) << "taken";
  // The file is gone after the first load, so a second load must neither add the faults again nor
  // drop those already armed.
  sim::ChipFaults::LoadPlans();
  EXPECT_EQ(sim::ChipFaults::Pending("dev0"), 2u) << "once per process";
  sim::ChipFaults::Clear("dev0");
  sim::Bench::Use(previous);

  ASSERT_EQ(Run("fault dev0"), 0);
  ASSERT_EQ(Run("fault dev0 --clear"), 0);
  EXPECT_FALSE(std::filesystem::exists(plan));
}

TEST(FaultPlanText, RoundTrips) {
  using F = sim::ChipFault;
  // Sets many fields to distinct values, so that a field lost or swapped on the way through the
  // text shows up. The default fault in the loop covers the case where nothing was set.
  F all;
  all.request = F::Request::kDataOut;
  all.opcode = 0x82;
  all.address = 0x12345;
  all.skip = 9;
  all.count = 3;
  all.effect = F::Effect::kUnplug;
  all.status = 0x07;
  all.backMs = 2000;
  F timeout;
  timeout.effect = F::Effect::kTimeout;
  timeout.stallMs = 7000;
  for (const F& f : {all, timeout, F{}}) {
    const auto back = sim::ChipFaults::FromText(sim::ChipFaults::ToText(f));
    ASSERT_TRUE(back) << sim::ChipFaults::ToText(f);
    // Comparing the texts as well covers whatever ToText writes beyond the fields checked one by
    // one.
    EXPECT_EQ(sim::ChipFaults::ToText(*back), sim::ChipFaults::ToText(f));
    EXPECT_EQ(back->request, f.request);
    EXPECT_EQ(back->opcode, f.opcode);
    EXPECT_EQ(back->address, f.address);
    EXPECT_EQ(back->skip, f.skip);
    EXPECT_EQ(back->count, f.count);
    EXPECT_EQ(back->effect, f.effect);
    EXPECT_EQ(back->status, f.status);
    EXPECT_EQ(back->backMs, f.backMs);
    EXPECT_EQ(back->stallMs, f.stallMs);
  }
  for (const char* bad : {"", "skip", "skip=x", "opcode=0x100", "request=sideways", "count=0", "skip=1 frob=2"})
    EXPECT_FALSE(sim::ChipFaults::FromText(bad)) << bad;
}

}  // namespace
