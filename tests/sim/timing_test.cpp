// The bench's timing model: the cost of a transfer and of each chip
// operation, the setting (timing.txt, ZEL_TIMING), and that the chip's
// operations charge their time only while the model is on.
#include <gtest/gtest.h>

#include <platform/clock.h>
#include <platform/run_account.h>
#include <sim/chip_model.h>
#include <sim/chip_spi.h>
#include <sim/timing.h>
#include <win/sync.h>
#include <tv/vendor_constants.h>

#include <chrono>
#include <functional>
#include <thread>
#include <cstdlib>
#include <fstream>

#include "support/fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using W = sim::ChipWork;
// Checks the timing model from its arithmetic up to real elapsed time. The first test compares
// computed costs with a table. The TimingBench tests then choose a profile through the bench's
// file, the environment or a direct Set, run transfers or chip operations, and compare the growth
// of the account's counters, or the time a thread took, with the modelled cost. The profile is
// shared by the process, so the fixture reloads it at the end of each test.
constexpr std::uint64_t kUs = 1000, kMs = 1000000;

// The name must be a known profile: the result is dereferenced unchecked, and an unknown name
// gives an empty one.
sim::TimingProfile Named(const char* name) { return *sim::TimingProfileNamed(name); }

TEST(Timing, CostOfTransfersAndChipOperations) {
  struct Case {
    const char* profile;
    std::optional<W> work;  // none: a transfer
    std::uint32_t address, bytes;
    std::uint64_t ns;
  };
  // A transfer costs a fixed part plus one packet for each 64 bytes begun, so 65 bytes cost two
  // packets and 4096 cost 64, or 4520 us at full speed. Programming costs by page touched: 256
  // bytes from 0x80 end at 0x17F and touch two pages. The EEPROM behaves alike: 64 bytes from 0
  // are one write, but 2 bytes from 63 are two. Chip erase grows with memory size, so half the
  // size takes half the time.
  const Case cases[] = {
      {"full", {}, 0, 0, 1000 * kUs},  // setup and status only: one frame
      {"full", {}, 0, 1, 1055 * kUs},
      {"full", {}, 0, 64, 1055 * kUs},
      {"full", {}, 0, 65, 1110 * kUs},
      {"full", {}, 0, 4096, 1000 * kUs + 64 * 55 * kUs},
      {"high", {}, 0, 0, 125 * kUs},
      {"high", {}, 0, 4096, 125 * kUs + 64 * 2 * kUs},
      {"full", W::kSpiProgram, 0, 256, 700 * kUs},
      {"full", W::kSpiProgram, 0x80, 256, 2 * 700 * kUs},  // straddles two pages
      {"full", W::kSpiProgram, 0x1000, 4096, 16 * 700 * kUs},
      {"full", W::kSpiProgram, 0, 0, 0},
      {"full", W::kSectorErase, 0x3000, 4096, 45 * kMs},
      {"full", W::kBlockErase, 0x10000, 0x10000, 150 * kMs},
      {"full", W::kChipErase, 0, 1u << 20, 2500 * kMs},
      {"high", W::kChipErase, 0, 1u << 19, 1250 * kMs},
      {"full", W::kEepromWrite, 0, 64, 5 * kMs},
      {"full", W::kEepromWrite, 63, 2, 2 * 5 * kMs},
      {"full", W::kOtpProgram, 0x100, 16, 16 * 100 * kUs},
      {"off", {}, 0, 4096, 0},
      {"off", W::kChipErase, 0, 1u << 20, 0},
  };
  for (const Case& c : cases) {
    const sim::TimingProfile p = Named(c.profile);
    const std::uint64_t ns =
        c.work ? sim::Timing::ChipNs(p, *c.work, c.address, c.bytes) : sim::Timing::BusNs(p, c.bytes);
    EXPECT_EQ(ns, c.ns) << c.profile << " work " << (c.work ? static_cast<int>(*c.work) : -1) << " at " << c.address
                        << " bytes " << c.bytes;
  }
  EXPECT_FALSE(sim::TimingProfileNamed("fast"));
}

class TimingBench : public ::testing::Test {
 protected:
  ~TimingBench() override {
    // Must come before the reload, which would otherwise take the variable's profile again.
    unsetenv("ZEL_TIMING");
    sim::Timing::Reload();
  }
  void Setting(const char* text) {
    // The temporary stream is closed at the end of this statement, so the reload below reads the
    // complete file.
    std::ofstream(bench_.Folder() / "timing.txt") << text;
    sim::Timing::Reload();
  }
  tvtest::FreshBench bench_;
};

TEST_F(TimingBench, TheBenchsSettingAndTheEnvironmentChooseTheProfile) {
  struct Case {
    const char* file;  // nullptr: no file
    const char* env;
    const char* profile;
    double packetUs, pageProgramUs;
  };
  // The environment's profile replaces the file's, but the file's own numbers still apply on top:
  // "full" with packet_us=3 under "high" gives high with 3. With "off" the numbers stay 0 whatever
  // the file says, and an unknown profile name counts as off.
  const Case cases[] = {
      {nullptr, nullptr, "off", 0, 0},
      {"full\n", nullptr, "full", 55, 700},
      {"high\npacket_us=10\n", nullptr, "high", 10, 700},
      {"# line rate\n full  # the default\npage_program_us = 800\n", nullptr, "full", 55, 800},
      {"off\npacket_us=10\n", nullptr, "off", 0, 0},
      {"sideways\n", nullptr, "off", 0, 0},
      {"full\n", "off", "off", 0, 0},
      {"full\npacket_us=3\n", "high", "high", 3, 700},
      {nullptr, "full", "full", 55, 700},
  };
  for (const Case& c : cases) {
    // Removes the previous case's file, so that a case without one really has none.
    std::filesystem::remove(bench_.Folder() / "timing.txt");
    if (c.env) setenv("ZEL_TIMING", c.env, 1);
    else unsetenv("ZEL_TIMING");
    if (c.file) Setting(c.file);
    // Needed for the cases without a file, where Setting has not reloaded the profile.
    sim::Timing::Reload();
    const sim::TimingProfile p = sim::Timing::Profile();
    const std::string what = std::string(c.file ? c.file : "(no file)") + " env " + (c.env ? c.env : "-");
    EXPECT_STREQ(p.name, c.profile) << what;
    EXPECT_EQ(sim::Timing::On(), std::string(c.profile) != "off") << what;
    EXPECT_EQ(p.packetUs, c.packetUs) << what;
    EXPECT_EQ(p.pageProgramUs, c.pageProgramUs) << what;
  }
}

// The chip's operations through both of its fronts, with the model on and off.
TEST_F(TimingBench, ChipOperationsChargeTheirTimeOnlyWhileOn) {
  // Erases charge up to 625 ms each, so the clock runs 1000 times faster. The checks read the
  // charged amount from the account, which the expected values give unscaled.
  platform::ScopedClockScale fast(1000);
  sim::DeviceSpec spec;
  spec.name = "t";
  spec.vid = tv::kMakerVendorId;
  spec.pid = tv::kDefaultProductId;
  spec.memorySize = 0x40000;
  auto model = std::make_shared<sim::ChipModel>(spec);
  sim::SpiFlashFront front(model);
  auto vendor = [&](std::uint8_t request, std::uint16_t value, std::uint16_t index, Bytes data) {
    Bytes in;
    return front.Control({0x40, request, value, index, static_cast<std::uint16_t>(data.size())}, data, in);
  };
  auto xuCommand = [&](std::uint8_t opcode, std::uint16_t p1, std::uint16_t p2, const Bytes& data) {
    auto xu = [&](std::uint8_t selector, const Bytes& out) {
      Bytes in;
      return front.Control({0x21, 0x01, static_cast<std::uint16_t>(selector << 8),
                            static_cast<std::uint16_t>(sim::kAudioExtensionUnitId << 8), 8},
                           out, in);
    };
    const Bytes block = {0x02, opcode, static_cast<std::uint8_t>(p1), static_cast<std::uint8_t>(p1 >> 8),
                         static_cast<std::uint8_t>(p2), static_cast<std::uint8_t>(p2 >> 8), 0, 0};
    auto r = xu(10, block);
    // Data travels in pieces of 8 bytes, the last one filled up with zeros: 16 bytes take two
    // transfers after the command block.
    for (size_t at = 0; at < data.size(); at += 8) {
      Bytes piece(data.begin() + at, data.begin() + std::min(at + 8, data.size()));
      piece.resize(8, 0);
      r = xu(11, piece);
    }
    return r;
  };
  using R = sim::ControlHandler::Result;
  struct Case {
    const char* name;
    std::function<R()> run;
    std::uint64_t ns;
  };
  // The chip has 256 KB, a quarter of the 1 MB that takes 2500 ms, so its erase costs 625 ms. The
  // program of 256 bytes starts at 0x80 and so costs two pages.
  const Case cases[] = {
      {"40 2F program, two pages", [&] { return vendor(0x2F, 0x0000, 0x0080, Bytes(256, 0x5A)); }, 2 * 700 * kUs},
      {"40 32 chip erase, 256 KB", [&] { return vendor(0x32, 0, 0, {}); }, 2500 * kMs / 4},
      {"40 35 block erase", [&] { return vendor(0x35, 0x0100, 0x0000, {}); }, 150 * kMs},
      {"40 33 sector erase", [&] { return vendor(0x33, 0x0000, 0x2000, {}); }, 45 * kMs},
      {"40 36 EEPROM, across a page", [&] { return vendor(0x36, 0x0000, 63, {1, 2}); }, 2 * 5 * kMs},
      {"XU SPI program, one page", [&] { return xuCommand(0x82, 0x0100, 16, Bytes(16, 0x11)); }, 700 * kUs},
      {"XU sector erase", [&] { return xuCommand(0x05, 0x1000, 0, {}); }, 45 * kMs},
      {"XU OTP, 8 bytes", [&] { return xuCommand(0x97, 0x0010, 8, Bytes(8, 0x01)); }, 8 * 100 * kUs},
  };
  for (const char* setting : {"full\n", "off\n"}) {
    Setting(setting);
    for (const Case& c : cases) {
      // The counter keeps growing over the run, so each case is judged by the difference across
      // its own call.
      const std::uint64_t before = platform::account::Snapshot().chipNs;
      ASSERT_EQ(c.run(), R::kAck) << c.name;
      const std::uint64_t charged = platform::account::Snapshot().chipNs - before;
      // The second letter tells the settings apart: 'u' in "full", 'f' in "off", where the charge
      // must be zero.
      EXPECT_EQ(charged, setting[1] == 'u' ? c.ns : 0) << c.name << " with " << setting;
    }
  }
}

TEST_F(TimingBench, ATransferIsSpentAndCounted) {
  // Scale 1 makes modelled time equal real time, which the steady clock below depends on.
  platform::ScopedClockScale real(1);
  const sim::TimingProfile full = Named("full");
  sim::Timing::Set(Named("off"));
  auto bus = [] { return platform::account::Snapshot().busNs; };
  std::uint64_t before = bus();
  sim::Timing::Transfer(4096);
  EXPECT_EQ(bus() - before, 0u) << "off";

  sim::Timing::Set(full);
  constexpr int kTransfers = 10;
  before = bus();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kTransfers; ++i) sim::Timing::Transfer(4096);
  // Ten transfers of 4520 us make 45.2 ms.
  const std::uint64_t expected = kTransfers * sim::Timing::BusNs(full, 4096);
  EXPECT_EQ(bus() - before, expected);
  // Gathered, then spent on the platform clock before the thread blocks: less
  // at most the 1 ms that an earlier oversleep on this thread paid ahead.
  Sleep(1);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(),
            static_cast<std::int64_t>(expected) - 1000000);
}

// What a thread still owes is spent before it waits and when it ends, so
// modelled time never hides inside a wait nor goes missing at the end.
TEST_F(TimingBench, AThreadSpendsWhatItOwesBeforeItWaitsAndWhenItEnds) {
  platform::ScopedClockScale real(1);
  sim::Timing::Set(Named("full"));
  using Ns = std::chrono::nanoseconds;
  // Two transfers owe 9.04 ms. The test relies on this being too little to cause a sleep by
  // itself, so that the debt is still open when the thread blocks or ends.
  const Ns owed(2 * sim::Timing::BusNs(Named("full"), 4096));  // less than is gathered before a sleep
  const Ns credit = std::chrono::milliseconds(1);
  // Nothing sets this event, so the wait on it runs its full 5 ms.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char* name;
    std::function<void()> block;
    Ns waits;
  } cases[] = {
      {"Sleep", [] { Sleep(5); }, std::chrono::milliseconds(5)},
      {"a wait that times out", [&] { WaitForSingleObject(never, 5); }, std::chrono::milliseconds(5)},
      {"the thread's end", [] {}, Ns(0)},
  };
  for (const auto& c : cases) {
    Ns inThread{};
    const auto start = std::chrono::steady_clock::now();
    // Each case gets a new thread, so no debt or credit is carried over from the case before. The
    // join makes inThread readable afterwards.
    std::thread([&] {
      for (int i = 0; i < 2; ++i) sim::Timing::Transfer(4096);
      c.block();
      inThread = std::chrono::steady_clock::now() - start;
    }).join();
    const Ns whole = std::chrono::steady_clock::now() - start;
    // Where the thread waits, the time up to the end of the wait must already hold the debt: 9.04
    // + 5 - 1 = 13.04 ms. Where it just ends, the debt is paid after inThread was taken, so the
    // time up to the join counts, at least 8.04 ms.
    EXPECT_GE((c.waits > Ns(0) ? inThread : whole).count(), (owed + c.waits - credit).count()) << c.name;
  }
  CloseHandle(never);
}

}  // namespace
